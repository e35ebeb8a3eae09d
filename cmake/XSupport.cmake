# The private X server, the desktop on it (window manager, compositor) and
# input through XTest, shared by the test and benchmark programs.
if(NOT TARGET quorbin_xsupport)
  pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
  add_library(quorbin_xsupport STATIC
    ${PROJECT_SOURCE_DIR}/tests/support/XvfbServer.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/XDesktop.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/XInput.cpp)
  target_include_directories(quorbin_xsupport PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(quorbin_xsupport PUBLIC PkgConfig::X11 PkgConfig::XTST)
endif()
# The frame-code reader: what the panes show, read from the screen.
if(TARGET quorbin_framecode_media AND NOT QUORBIN_XSUPPORT_FRAMECODE)
  set(QUORBIN_XSUPPORT_FRAMECODE ON)
  target_link_libraries(quorbin_xsupport PUBLIC quorbin_framecode_media)
endif()
