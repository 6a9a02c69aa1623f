# The game's folders under src/ are layers: each is a static library of its own that may use
# only the folders listed for it here (written out in full, so what a folder may use, its users
# may use too). The build refuses anything else in two ways: a folder's library sees only the
# headers of the folders it may use (its include root holds links to those folders alone), and
# before it is compiled every `#include` of the folder is checked against this table, so an
# include going up out of the folder ("../") fails too, with the file, the line and the rule.
#
# Bottom first: the engine layer knows nothing of the game; the tables and settings, the
# research records and the shared state sit below every folder that acts.
set(ZORVIK_LAYERS platform data research state board match ant shop screens demo scenes)
set(ZORVIK_USES_platform "")
set(ZORVIK_USES_data platform)
set(ZORVIK_USES_research data platform)
set(ZORVIK_USES_state research data platform)
set(ZORVIK_USES_board state research data platform)
set(ZORVIK_USES_match board state research data platform)
set(ZORVIK_USES_ant match board state research data platform)
set(ZORVIK_USES_shop ant match board state research data platform)
set(ZORVIK_USES_screens ant match board state research data platform)
set(ZORVIK_USES_demo ant match board state research data platform)
set(ZORVIK_USES_scenes demo screens shop ant match board state research data platform)

set(ZORVIK_LAYERS_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# An include root for `target` that holds only `folders` of `src_root`, as links: "board/X.h"
# is found through it when board is one of them, and nowhere else.
function(zorvik_include_root target name src_root)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${name})
  # Links from an earlier configure go (file(REMOVE) takes the link, never what it points to).
  file(GLOB old LIST_DIRECTORIES true ${root}/*)
  if(old)
    file(REMOVE ${old})
  endif()
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    file(CREATE_LINK ${src_root}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Makes `target` (the library of folder `folder` of `src_root`) a layer: its include root, its
# links to the libraries of the folders it may use (`zv<folder>`) and the check of its includes,
# run again whenever one of its files changes.
function(zorvik_layer target folder src_root)
  set(uses ${ZORVIK_USES_${folder}})
  # What a folder may use, its users may use too: a library's include root reaches its users.
  foreach(used ${uses})
    foreach(below ${ZORVIK_USES_${used}})
      if(NOT below IN_LIST uses)
        message(FATAL_ERROR "cmake/Layers.cmake: ${folder} may use ${used}, which may use ${below}: "
          "list ${below} among what ${folder} may use")
      endif()
    endforeach()
  endforeach()
  zorvik_include_root(${target} ${folder} ${src_root} ${folder} ${uses})
  foreach(used ${uses})
    # Layers are made bottom first, so every folder it may use has its library already (a
    # small tree may lack some folders).
    if(TARGET zv${used})
      target_link_libraries(${target} PUBLIC zv${used})
    endif()
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${src_root}/${folder}/*.h ${src_root}/${folder}/*.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/include-roots/${folder}.checked)
  string(REPLACE ";" "," uses_arg "${uses}")
  string(REPLACE ";" "," layers_arg "${ZORVIK_LAYERS}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSRC_ROOT=${src_root} -DFOLDER=${folder} -DUSES=${uses_arg}
      -DLAYERS=${layers_arg} -DSTAMP=${stamp} -P ${ZORVIK_LAYERS_CMAKE_DIR}/CheckIncludes.cmake
    DEPENDS ${files} ${ZORVIK_LAYERS_CMAKE_DIR}/CheckIncludes.cmake ${ZORVIK_LAYERS_CMAKE_DIR}/Layers.cmake
    COMMENT "Checking the includes of src/${folder}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

# Every game folder above the engine layer as its library zv<folder>, from its own sources
# (less those listed in `exclude`, full paths), and `zvgame`, the whole game to link against.
function(zorvik_game_libraries src_root)
  cmake_parse_arguments(arg "" "" "EXCLUDE" ${ARGN})
  foreach(folder ${ZORVIK_LAYERS})
    if(folder STREQUAL "platform")
      continue()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${src_root}/${folder}/*.cpp)
    if(arg_EXCLUDE)
      list(REMOVE_ITEM sources ${arg_EXCLUDE})
    endif()
    add_library(zv${folder} STATIC ${sources})
    zorvik_layer(zv${folder} ${folder} ${src_root})
  endforeach()
  add_library(zvgame INTERFACE)
  target_link_libraries(zvgame INTERFACE zvscenes)
endfunction()
