# What `cmake --install` puts where, and the Debian package CPack makes of
# it (scripts/package).  tarn looks for the stub and the sample runtime in
# ../share/tarn/ from its own folder, so the layout below is fixed:
#   bin/tarn
#   share/tarn/stub.exe, share/tarn/runtime.dll
#   include/tarn/tarn_runtime.h
install(TARGETS tarn RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/format/tarn_runtime.h DESTINATION include/tarn)
if(TARN_WIN32)
  install(FILES ${TARN_WIN32_DIR}/stub.exe ${TARN_WIN32_DIR}/runtime/runtime.dll
          DESTINATION share/tarn)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VENDOR "the tarn developers")
set(CPACK_PACKAGE_CONTACT "the tarn developers <tarn@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "builds, inspects, verifies and extracts self-extracting installation packages for 32-bit Windows")
set(CPACK_PACKAGE_DESCRIPTION
    "The tarn command, its launcher stub (stub.exe), a sample installer runtime
(runtime.dll) and the header for runtime authors (tarn_runtime.h).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# `tarn try` runs packages under Wine on an Xvfb display; the other
# commands need neither.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, wine32, xvfb")
include(CPack)
