#   q_message_catalogue(PROGRAM <target> | LIBRARY <name>
#                       PACKAGE <package> SOURCES <bundle sources>...)
#     genrb compiles the ICU bundle sources (nls_en.txt, nls_root.txt, ...; each file's
#     table named after it), pkgdata puts them into one common data package <package>,
#     and the package is embedded as the exported data symbol nlsEntry_dat: into the
#     program PROGRAM (whose symbols are then exported), or into the shared object
#     lib<name>.so, a language library.
find_program(GENRB genrb REQUIRED)
find_program(PKGDATA pkgdata REQUIRED)
function(q_message_catalogue)
  cmake_parse_arguments(C "" "PROGRAM;LIBRARY;PACKAGE" "SOURCES" ${ARGN})
  set(owner ${C_PROGRAM}${C_LIBRARY})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/catalogue_${owner})
  set(res_files)
  set(list_text)
  foreach(source IN LISTS C_SOURCES)
    get_filename_component(stem ${source} NAME_WE)
    list(APPEND res_files ${work}/res/${stem}.res)
    string(APPEND list_text "${stem}.res\n")
  endforeach()
  file(WRITE ${work}/entries.txt ${list_text})
  add_custom_command(OUTPUT ${res_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}/res
    COMMAND ${GENRB} -q -d ${work}/res ${C_SOURCES}
    DEPENDS ${C_SOURCES}
    COMMENT "Compiling the message bundles of ${owner}")
  add_custom_command(OUTPUT ${work}/${C_PACKAGE}.dat
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}/tmp
    COMMAND ${PKGDATA} -q -m common -p ${C_PACKAGE} -s ${work}/res -d ${work} -T ${work}/tmp
            ${work}/entries.txt
    DEPENDS ${res_files} ${work}/entries.txt
    COMMENT "Packaging the message catalogue ${C_PACKAGE} of ${owner}")
  # ICU reads the package in place: aligned, read-only, and no executable stack.
  file(WRITE ${work}/nls_entry.c
    "__asm__(\".pushsection .rodata\\n\"\n"
    "        \".balign 16\\n\"\n"
    "        \".globl nlsEntry_dat\\n\"\n"
    "        \".type nlsEntry_dat, @object\\n\"\n"
    "        \"nlsEntry_dat:\\n\"\n"
    "        \".incbin \\\"${work}/${C_PACKAGE}.dat\\\"\\n\"\n"
    "        \".size nlsEntry_dat, . - nlsEntry_dat\\n\"\n"
    "        \".popsection\\n\"\n"
    "        \".pushsection .note.GNU-stack,\\\"\\\",@progbits\\n\"\n"
    "        \".popsection\\n\");\n")
  set_source_files_properties(${work}/nls_entry.c PROPERTIES
    OBJECT_DEPENDS ${work}/${C_PACKAGE}.dat)
  if(C_PROGRAM)
    target_sources(${C_PROGRAM} PRIVATE ${work}/nls_entry.c)
    set_target_properties(${C_PROGRAM} PROPERTIES ENABLE_EXPORTS ON)
  else()
    add_library(${C_LIBRARY} SHARED ${work}/nls_entry.c)
  endif()
endfunction()
