# The sources that more than one target builds from, named once.
# The Deflate decoder: in the stub, the host core, the fuzz target, the
# equivalence runner and the benchmark.
file(GLOB TARN_INFLATE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/inflate/*.cpp)
# What the decoder needs around it on the host: StubContext and the POSIX
# side of the platform seam.
set(TARN_INFLATE_HOST_SOURCES
  ${CMAKE_SOURCE_DIR}/launcher/context.cpp
  ${CMAKE_SOURCE_DIR}/host/host_win32.cpp)
# The LZMA payload decoder: in the sample runtime, the host core (the tool's
# verify, extract and inspect), the unit tests and the fuzz target.
file(GLOB TARN_LZMA_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lzma/*.cpp)
