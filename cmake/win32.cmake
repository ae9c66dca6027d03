# The Win32 side: stub.exe and its test builds, the sample runtime and the
# Win32 test helpers.
include(${CMAKE_CURRENT_LIST_DIR}/stub_flags.cmake)
enable_language(RC)
# Each target names its own libraries; the stub links exactly four.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_C_STANDARD_LIBRARIES "")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Icon 108 is drawn at build time from our own script.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/stub.ico
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/make_icon.py ${CMAKE_BINARY_DIR}/stub.ico
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_icon.py)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/stub.rc PROPERTIES
  OBJECT_DEPENDS
  "${CMAKE_BINARY_DIR}/stub.ico;${CMAKE_SOURCE_DIR}/resources/stub.manifest;${CMAKE_SOURCE_DIR}/format/tarn_format.h")
set(CMAKE_RC_FLAGS
  "${CMAKE_RC_FLAGS} -I${CMAKE_BINARY_DIR} -I${CMAKE_SOURCE_DIR}/resources -I${CMAKE_SOURCE_DIR}")

file(GLOB TARN_LAUNCHER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/launcher/*.cpp)
file(GLOB TARN_SCREEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/screen/*.cpp)

# The exports under their decorated names, as runtimes expect them.
set(TARN_STUB_EXPORTS "_StubFileWrite@12;_MainWndProc@16")
set(def "EXPORTS\n")
foreach(name ${TARN_STUB_EXPORTS})
  string(SUBSTRING ${name} 1 -1 internal)
  string(APPEND def "  ${name} = ${internal}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/stub.def CONTENT "${def}")

# tarn_add_stub(NAME [DEFINITIONS def...] [LINK_OPTIONS option...]): the
# stub from its sources, its flags, linker script and exports, trimmed
# after the link; the shipped stub and its test builds alike.
function(tarn_add_stub name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEFINITIONS;LINK_OPTIONS")
  add_executable(${name}
    ${TARN_LAUNCHER_SOURCES} ${TARN_INFLATE_SOURCES} ${TARN_SCREEN_SOURCES}
    ${CMAKE_SOURCE_DIR}/resources/stub.rc)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # The written-shape decoder: about 1 KB smaller than the fast one, which
  # the stub's byte budget can no longer carry (HACKING.md, the size budget).
  target_compile_definitions(${name} PRIVATE TARN_STUB=1 TARN_INFLATE_WRITTEN_SHAPE=1 ${arg_DEFINITIONS})
  tarn_freestanding(${name})
  target_link_options(${name} PRIVATE
    -Wl,-e,_StubStart -T ${CMAKE_SOURCE_DIR}/cmake/stub.ld ${arg_LINK_OPTIONS}
    ${CMAKE_BINARY_DIR}/stub.def)
  target_link_libraries(${name} PRIVATE kernel32 user32 gdi32 advapi32)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS
    "${CMAKE_SOURCE_DIR}/cmake/stub.ld;${CMAKE_BINARY_DIR}/stub.def;${CMAKE_SOURCE_DIR}/cmake/trim_pe.py")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/trim_pe.py $<TARGET_FILE:${name}>
    VERBATIM)
endfunction()

tarn_add_stub(stub DEFINITIONS ${TARN_STUB_DEFINES}
              LINK_OPTIONS -Wl,-Map,${CMAKE_BINARY_DIR}/stub.map)

# Fail the build when the stub outgrows the room before the installation
# data (the data offset, read from the format header), imports from another
# library, or lacks an export.
file(STRINGS ${CMAKE_SOURCE_DIR}/format/tarn_format.h offset_line REGEX "TARN_DATA_OFFSET = ")
string(REGEX MATCH "0x[0-9A-Fa-f]+" TARN_DATA_OFFSET "${offset_line}")
math(EXPR TARN_STUB_LIMIT "${TARN_DATA_OFFSET}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/format/tarn_format.h)
add_custom_command(TARGET stub POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:stub> -DOBJDUMP=i686-w64-mingw32-objdump
          "-DEXPORTS=${TARN_STUB_EXPORTS}" -DLIMIT=${TARN_STUB_LIMIT}
          -P ${CMAKE_SOURCE_DIR}/cmake/check_stub.cmake
  VERBATIM)

# Test builds, never shipped.  A fault-injection switch, for failures that
# cannot be provoked from outside.
tarn_add_stub(stub_faults DEFINITIONS TARN_FAULT_INJECTION=1)
# Without the library-search guard: the planted-library test shows with it
# that it would see a library loaded from the package's folder.
tarn_add_stub(stub_noguard DEFINITIONS TARN_NO_LIBRARY_SEARCH_GUARD=1)

add_subdirectory(runtime)
add_subdirectory(tests/win32)
