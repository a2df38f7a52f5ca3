#   q_gui_test(<q_test arguments>)
#     A GUI test program: q_test with the offscreen platform, a private XDG_RUNTIME_DIR
#     under its test root, the build's screenshots/ directory and Qt's own leaks
#     (tests/support/qt.supp) left out of LeakSanitizer's report, linked with the
#     offscreen testing helpers. The ThreadSanitizer tree (make tsan) declares it without
#     building or running it: Qt is not built with ThreadSanitizer, and what it does
#     unseen would be reported as races of the test's own.
function(q_gui_test)
  cmake_parse_arguments(G "" "NAME" "" ${ARGN})
  if(QUENDAL_TSAN)
    set(QUENDAL_TESTS OFF)
  endif()
  q_test(NAME ${G_NAME} ${G_UNPARSED_ARGUMENTS}
    ENVIRONMENT QT_QPA_PLATFORM=offscreen
                XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/testroot/${G_NAME}/runtime
                QUENDAL_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots
                LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/qt.supp)
  target_link_libraries(${G_NAME} PRIVATE qgui_testing)
endfunction()

#   q_gui_strings(NAME <target> SOURCE <bundle source> OUTPUT <directory>)
#     A program's strings by number: genrb compiles the bundle source into
#     <directory>/root.res, the directory qgui::OpenProgramStrings opens.
find_program(GENRB genrb REQUIRED)
function(q_gui_strings)
  cmake_parse_arguments(S "" "NAME;SOURCE;OUTPUT" "" ${ARGN})
  add_custom_command(OUTPUT ${S_OUTPUT}/root.res
    COMMAND ${CMAKE_COMMAND} -E make_directory ${S_OUTPUT}
    COMMAND ${GENRB} -q -d ${S_OUTPUT} ${S_SOURCE}
    DEPENDS ${S_SOURCE}
    COMMENT "Compiling the strings of ${S_NAME}")
  add_custom_target(${S_NAME} ALL DEPENDS ${S_OUTPUT}/root.res)
endfunction()
