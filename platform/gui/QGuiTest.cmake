#   q_gui_test(<q_test arguments>)
#     A GUI test program: q_test with the offscreen platform, a private XDG_RUNTIME_DIR
#     under its test root, and the build's screenshots/ directory, linked with the
#     offscreen testing helpers.
function(q_gui_test)
  cmake_parse_arguments(G "" "NAME" "" ${ARGN})
  q_test(NAME ${G_NAME} ${G_UNPARSED_ARGUMENTS}
    ENVIRONMENT QT_QPA_PLATFORM=offscreen
                XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/testroot/${G_NAME}/runtime
                QUENDAL_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots)
  target_link_libraries(${G_NAME} PRIVATE qgui_testing)
endfunction()
