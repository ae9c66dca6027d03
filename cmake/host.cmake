# The host side: the portable core over host/, the tarn tool, the unit
# tests, fuzz targets and benchmarks; the Win32 side as an external project.
include(ExternalProject)
include(CTest)

option(TARN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TARN_WIN32 "Also build the Win32 side with MinGW" ON)
set(TARN_STUB_DEFINES "" CACHE STRING
  "Extra definitions for the stub (TARN_INFLATE_WRITTEN_SHAPE=1 links the written-shape decoder)")

add_compile_options(-Wall -Wextra)
if(TARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The portable core: the decoder and the pure parts of the launcher, over
# the POSIX implementation of the platform seam.
add_library(tarn_core STATIC
  ${TARN_INFLATE_SOURCES}
  ${TARN_INFLATE_HOST_SOURCES}
  ${TARN_LZMA_SOURCES}
  ${CMAKE_SOURCE_DIR}/launcher/command_line.cpp
  ${CMAKE_SOURCE_DIR}/launcher/header.cpp
  ${CMAKE_SOURCE_DIR}/launcher/init_error_text.cpp)
target_include_directories(tarn_core PUBLIC ${CMAKE_SOURCE_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/stub_flags.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/stub32.cmake)

if(TARN_WIN32)
  ExternalProject_Add(win32
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/win32
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
               -DCMAKE_BUILD_TYPE=MinSizeRel
               "-DTARN_STUB_DEFINES=${TARN_STUB_DEFINES}"
    BUILD_ALWAYS 1
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD 1)
  set(TARN_WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
endif()

# The tests' Python for the checks that read PE images back with pefile
# (Debian's python3-pefile): the first python3 found may be another one
# without it (a pyenv, a venv), so the system's is taken then.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TARN_PE_PYTHON ${Python3_EXECUTABLE})
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pefile" RESULT_VARIABLE no_pefile
                OUTPUT_QUIET ERROR_QUIET)
if(no_pefile AND EXISTS /usr/bin/python3)
  set(TARN_PE_PYTHON /usr/bin/python3)
endif()

foreach(dir tools tests/unit tests/tool tests/fuzz tests/equivalence tests/e2e bench)
  add_subdirectory(${dir})
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
