# Installs the program, the library, its public headers under include/tavik/, the CMake package
# (find_package(tavik) gives tavik::tavik) and the pkg-config file tavik.pc.
include(CMakePackageConfigHelpers)
set(TAVIK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavik)

install(TARGETS TestTAVIK RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tavik EXPORT tavikTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
list(TRANSFORM TAVIK_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/src/
  OUTPUT_VARIABLE TAVIK_PUBLIC_HEADER_FILES)
install(FILES ${TAVIK_PUBLIC_HEADER_FILES} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavik)

if(BUILD_SHARED_LIBS)
  # The installed program finds the installed library beside it.
  file(RELATIVE_PATH TAVIK_LIB_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
    /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(TestTAVIK PROPERTIES INSTALL_RPATH "$ORIGIN/${TAVIK_LIB_FROM_BIN}")
endif()

install(EXPORT tavikTargets NAMESPACE tavik:: DESTINATION ${TAVIK_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tavikConfig.cmake INSTALL_DESTINATION ${TAVIK_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavikConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavikConfig.cmake ${PROJECT_BINARY_DIR}/tavikConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TavikDependencies.cmake DESTINATION ${TAVIK_PACKAGE_DIR})

# ICU goes on the link line of a static library's users; a shared library carries it itself.
if(BUILD_SHARED_LIBS)
  set(TAVIK_PC_REQUIRES "gmpxx gmp")
  set(TAVIK_PC_REQUIRES_PRIVATE "icu-uc")
else()
  set(TAVIK_PC_REQUIRES "gmpxx gmp icu-uc")
  set(TAVIK_PC_REQUIRES_PRIVATE "")
endif()
file(RELATIVE_PATH TAVIK_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix/)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavik.pc.in ${PROJECT_BINARY_DIR}/tavik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
