# One way of using the library, run by ctest as `cmake -DWAY=... -P check.cmake`:
#   install       installs the build TAVIK_BUILD into WORK/prefix and checks what is there
#   subdirectory  builds this consumer project with the checkout as a subdirectory,
#   fetchcontent  ... through FetchContent, as a shared library,
#   package       ... with find_package(tavik) from WORK/prefix,
#   pkgconfig     compiles the example program with the flags of tavik.pc in WORK/prefix;
# each of the last four runs the program and compares its output with expected.txt.
# Also given: CHECKOUT, TAVIK_BUILD, WORK, GENERATOR, CXX, LIBDIR and WERROR; the environment
# variable TAVIK_JOBS bounds the build's jobs (default: the number of processors).
cmake_minimum_required(VERSION 3.20)

set(prefix ${WORK}/prefix)
set(dir ${WORK}/${WAY})
set(example ${CHECKOUT}/examples/library/parse_ik.cpp)
if(DEFINED ENV{TAVIK_JOBS})
  set(jobs $ENV{TAVIK_JOBS})
else()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()

# Runs a command; a failure ends the check with the command's output.
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}")
  endif()
endfunction()

function(require_installed)
  foreach(file ${ARGN})
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
endfunction()

function(build_consumer)
  file(REMOVE_RECURSE ${dir})
  step(${CMAKE_COMMAND} -S ${CHECKOUT}/tests/consumer -B ${dir} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_COMPILE_WARNING_AS_ERROR=${WERROR}
    -DTAVIK_CHECKOUT=${CHECKOUT} -DTAVIK_CONSUMER_WAY=${WAY} ${ARGN})
  step(${CMAKE_COMMAND} --build ${dir} -j ${jobs})
endfunction()

# Inside another project the library builds neither its tests nor its benchmarks, so that
# neither GoogleTest nor Google Benchmark is needed there.
function(require_library_only)
  file(STRINGS ${dir}/CMakeCache.txt options REGEX "^TAVIK_(TESTS|BENCH):BOOL=")
  if(NOT options STREQUAL "TAVIK_BENCH:BOOL=OFF;TAVIK_TESTS:BOOL=OFF")
    message(FATAL_ERROR "the subproject's options are ${options}")
  endif()
endfunction()

function(compile_with_pkgconfig)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND pkg-config --cflags --libs tavik RESULT_VARIABLE status
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config knows no tavik in ${prefix}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  step(${CXX} -std=c++20 -Wall -Wextra -Werror ${example} ${flags} -o ${dir}/parse_ik)
endfunction()

function(run_consumer)
  execute_process(COMMAND ${dir}/parse_ik RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  file(READ ${CHECKOUT}/tests/consumer/expected.txt expected)
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "parse_ik (${WAY}) ended with ${status}, wrote:\n${out}${err}"
      "expected:\n${expected}")
  endif()
  message(STATUS "parse_ik (${WAY}) wrote what was expected")
endfunction()

if(WAY STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  step(${CMAKE_COMMAND} --install ${TAVIK_BUILD} --prefix ${prefix})
  file(GLOB library RELATIVE ${prefix} ${prefix}/${LIBDIR}/libtavik.*)
  if(NOT library)
    message(FATAL_ERROR "not installed: the library in ${LIBDIR}")
  endif()
  require_installed(bin/TestTAVIK include/tavik/ParTAVIK.hpp include/tavik/TextStream.hpp
    ${LIBDIR}/cmake/tavik/tavikConfig.cmake ${LIBDIR}/cmake/tavik/tavikConfigVersion.cmake
    ${LIBDIR}/pkgconfig/tavik.pc)
  step(${prefix}/bin/TestTAVIK -s ${CHECKOUT}/examples/counter.var)
elseif(WAY STREQUAL "subdirectory")
  build_consumer()
  require_library_only()
  run_consumer()
elseif(WAY STREQUAL "fetchcontent")
  build_consumer(-DBUILD_SHARED_LIBS=ON)
  require_library_only()
  run_consumer()
elseif(WAY STREQUAL "package")
  build_consumer(-DCMAKE_PREFIX_PATH=${prefix})
  run_consumer()
elseif(WAY STREQUAL "pkgconfig")
  compile_with_pkgconfig()
  # A shared library in the prefix is found as the users of tavik.pc find it.
  set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
  run_consumer()
else()
  message(FATAL_ERROR "no way ${WAY}")
endif()
