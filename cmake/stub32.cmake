# The stub's own decoder variant on the host: 32-bit (-m32), TARN_STUB, the
# stub's code-generation flags (without -ffreestanding, so that it links
# with the C library on Linux) and stdcall callbacks, as the stub is built
# by MinGW.  The unit tests and the equivalence runner run it beside the
# x86-64 host variant.  Needs the i386 builds of zlib, libdeflate and
# GoogleTest (scripts/setup installs them).
option(TARN_STUB32 "Also test the stub's decoder variant in a 32-bit host build" ON)
if(NOT TARN_STUB32)
  return()
endif()

include(CheckCXXSourceCompiles)
set(i386_libs /usr/lib/i386-linux-gnu)
find_library(TARN_ZLIB32 z PATHS ${i386_libs} NO_DEFAULT_PATH)
find_library(TARN_LIBDEFLATE32 deflate PATHS ${i386_libs} NO_DEFAULT_PATH)
find_library(TARN_GTEST32 gtest PATHS ${i386_libs} NO_DEFAULT_PATH)
find_library(TARN_GTEST_MAIN32 gtest_main PATHS ${i386_libs} NO_DEFAULT_PATH)
set(CMAKE_REQUIRED_FLAGS -m32)
set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
if(TARN_SANITIZE)
  set(CMAKE_REQUIRED_FLAGS "-m32 -fsanitize=address,undefined")
  list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=address,undefined)
endif()
check_cxx_source_compiles("#include <vector>\nint main() { std::vector<int> v(3); return v[1]; }"
                          TARN_M32_LINKS)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(TARN_SANITIZE AND NOT TARN_M32_LINKS)
  # The plain build still runs the 32-bit tests.
  message(STATUS "stub32: no 32-bit sanitizer runtime, the 32-bit tests run in the plain build only")
  set(TARN_STUB32 OFF)
  return()
endif()
if(NOT TARN_M32_LINKS OR NOT TARN_ZLIB32 OR NOT TARN_LIBDEFLATE32 OR NOT TARN_GTEST32
   OR NOT TARN_GTEST_MAIN32)
  message(FATAL_ERROR "stub32: the 32-bit test build needs g++-multilib and the i386 zlib, "
          "libdeflate and GoogleTest (run scripts/setup), or -DTARN_STUB32=OFF")
endif()

# The stub's compile flags but -ffreestanding, which would leave the C
# library's declarations to the freestanding headers.
set(TARN_STUB32_CODE_FLAGS ${TARN_STUB_COMPILE_FLAGS})
list(REMOVE_ITEM TARN_STUB32_CODE_FLAGS -ffreestanding)
set(TARN_STUB32_DEFINES TARN_STUB=1 "WINAPI=__attribute__((stdcall))")

# tarn_stub32_code(target): the stub's own code (decoder, launcher parts),
# compiled as the stub compiles it, for 32-bit Linux.
function(tarn_stub32_code target)
  target_compile_options(${target} PRIVATE -m32 ${TARN_STUB32_CODE_FLAGS})
  target_compile_definitions(${target} PRIVATE ${TARN_STUB32_DEFINES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# tarn_stub32_host(target): what runs around that code (the platform seam,
# tests, the runner), with the stub's definitions so that both sides see one
# layout.  The stub's code keeps the stack only 4-byte aligned, so callbacks
# assume no more.
function(tarn_stub32_host target)
  target_compile_options(${target} PRIVATE -m32 -mincoming-stack-boundary=2)
  target_compile_definitions(${target} PRIVATE ${TARN_STUB32_DEFINES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${target} PRIVATE -m32)
endfunction()
