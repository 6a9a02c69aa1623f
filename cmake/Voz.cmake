# The spoken prompts: one clip for each line of the text catalogue and each language, made
# with espeak-ng at build time into OUT_DIR as ID_LANG.wav. Sets ZORVIK_VOZ_CLIPS to the files.
# Also writes the catalogue's ids into TextIds.h in the build folder, so that the game's code
# can name only texts the catalogue holds; sets ZORVIK_TEXT_IDS_DIR to the folder it is in.
function(zorvik_voz OUT_DIR)
  find_program(ESPEAK_NG espeak-ng REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(textos ${CMAKE_SOURCE_DIR}/assets/voz/textos.tsv)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${textos})
  file(STRINGS ${textos} lineas ENCODING UTF-8)
  set(clips)
  set(ids)
  foreach(linea IN LISTS lineas)
    if(linea MATCHES "^#" OR NOT linea MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]+)$")
      continue()
    endif()
    set(id ${CMAKE_MATCH_1})
    set(texto_en ${CMAKE_MATCH_2})
    set(texto_es ${CMAKE_MATCH_3})
    if(NOT id MATCHES "^[A-Za-z0-9_]+$")
      message(FATAL_ERROR "${textos}: the id '${id}' may hold only letters, digits and '_'")
    endif()
    if("${id}" IN_LIST ids)
      message(FATAL_ERROR "${textos}: the id '${id}' is on two lines")
    endif()
    list(APPEND ids ${id})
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
  set(lista "")
  foreach(id IN LISTS ids)
    string(APPEND lista "    \"${id}\",\n")
  endforeach()
  # Written only when the ids change, so a new wording rebuilds nothing.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/TextIds.h CONTENT
"// Made by the build from assets/voz/textos.tsv: the id of every line of the text catalogue.
#pragma once
#include <string_view>

inline constexpr std::string_view kIdsDelCatalogo[] = {
@lista@};
" @ONLY)
  set(ZORVIK_TEXT_IDS_DIR ${CMAKE_BINARY_DIR}/generated PARENT_SCOPE)
endfunction()
