# GMP with its C++ interface and ICU's common library, found by pkg-config as the imported targets
# PkgConfig::TAVIK_GMPXX and PkgConfig::TAVIK_ICU. The build and the installed package
# configuration both include this file; TAVIK_DEPENDENCIES_MISSING names what is not there.
find_package(PkgConfig QUIET)
set(TAVIK_DEPENDENCIES_MISSING "")
if(PkgConfig_FOUND)
  pkg_check_modules(TAVIK_GMPXX QUIET IMPORTED_TARGET gmpxx gmp)
  pkg_check_modules(TAVIK_ICU QUIET IMPORTED_TARGET icu-uc)
else()
  list(APPEND TAVIK_DEPENDENCIES_MISSING "pkg-config")
endif()
if(NOT TAVIK_GMPXX_FOUND)
  list(APPEND TAVIK_DEPENDENCIES_MISSING "GMP (pkg-config modules gmpxx and gmp)")
endif()
if(NOT TAVIK_ICU_FOUND)
  list(APPEND TAVIK_DEPENDENCIES_MISSING "ICU (pkg-config module icu-uc)")
endif()
