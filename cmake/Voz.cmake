# The spoken prompts: one clip for each line of the text catalogue and each language, made
# with espeak-ng at build time into OUT_DIR as ID_LANG.wav. Sets ZORVIK_VOZ_CLIPS to the files.
function(zorvik_voz OUT_DIR)
  find_program(ESPEAK_NG espeak-ng REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(textos ${CMAKE_SOURCE_DIR}/assets/voz/textos.tsv)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${textos})
  file(STRINGS ${textos} lineas ENCODING UTF-8)
  set(clips)
  foreach(linea IN LISTS lineas)
    if(linea MATCHES "^#" OR NOT linea MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]+)$")
      continue()
    endif()
    set(id ${CMAKE_MATCH_1})
    set(texto_en ${CMAKE_MATCH_2})
    set(texto_es ${CMAKE_MATCH_3})
    foreach(idioma en es)
      set(wav ${OUT_DIR}/${id}_${idioma}.wav)
      add_custom_command(OUTPUT ${wav}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${OUT_DIR}
        COMMAND ${ESPEAK_NG} -v ${idioma} -s 140 -w ${wav} "${texto_${idioma}}"
        DEPENDS ${textos} VERBATIM)
      list(APPEND clips ${wav})
    endforeach()
  endforeach()
  set(ZORVIK_VOZ_CLIPS ${clips} PARENT_SCOPE)
endfunction()
