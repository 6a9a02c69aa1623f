# The browser build (emcmake, driven by scripts/build-web): the same engine and game as the
# native build, with the engine's browser files in place of the curl and worker-thread ones, and
# SDL, SDL_image, SDL_ttf and freetype as static wasm libraries built from Debian's
# sources into ZORVIK_WEB_PREFIX. The page, its script, its wasm and the packed pictures, font
# land in ZORVIK_WEB_SITE, ready to be served as they are, with the spoken prompts and the
# fallback fonts under lazy/, fetched when first wanted.
set(ZORVIK_WEB_PREFIX "" CACHE PATH "Folder of the static wasm libraries that scripts/build-web makes")
set(ZORVIK_WEB_SITE "${CMAKE_BINARY_DIR}/site" CACHE PATH "Folder the page is written to")
# Empty: the page posts to the server it came from, so no other origin is involved.
set(ZORVIK_WEB_RESEARCH_URL "" CACHE STRING "Research server base address for the page (empty: its own origin)")
if(NOT ZORVIK_WEB_PREFIX)
  message(FATAL_ERROR "ZORVIK_WEB_PREFIX is not set: build the page with scripts/build-web (make web)")
endif()

set(WEB_LIBS
  ${ZORVIK_WEB_PREFIX}/lib/libSDL2_ttf.a ${ZORVIK_WEB_PREFIX}/lib/libfreetype.a
  ${ZORVIK_WEB_PREFIX}/lib/libSDL2_image.a
  ${ZORVIK_WEB_PREFIX}/lib/libSDL2.a)
foreach(lib ${WEB_LIBS})
  if(NOT EXISTS ${lib})
    message(FATAL_ERROR "${lib} is missing: scripts/build-web builds it")
  endif()
endforeach()
# The libraries are linked by path: SDL_image's installed CMake package asks for libpng and
# libjpeg even when it was built with neither.
set(WEB_INCLUDES ${ZORVIK_WEB_PREFIX}/include/SDL2 ${ZORVIK_WEB_PREFIX}/include)
set(WEB_DIR ${CMAKE_SOURCE_DIR}/src/platform/web)
# libc++ 13 keeps coroutines under std::experimental: a small <coroutine> of ours comes first.
include_directories(BEFORE SYSTEM ${WEB_DIR}/include)
add_compile_options(-Wno-deprecated-experimental-coroutine)

find_file(ZORVIK_FONT ComicNeue-Bold.otf PATHS /usr/share/fonts/opentype/comic-neue REQUIRED NO_CMAKE_FIND_ROOT_PATH)
configure_file(${ZORVIK_FONT} ${CMAKE_BINARY_DIR}/font.otf COPYONLY)

# What the page fetches only when it is first wanted (LazyFiles.h): beside the page under lazy/,
# at the place the game looks for it in the page's file system. The fonts for the letters the main
# font lacks (Greek, Cyrillic and more; Chinese, Japanese, Korean), tried in this order; colour
# emoji are left out, as the browser's freetype is built without PNG.
set(WEB_LAZY ${ZORVIK_WEB_SITE}/lazy)
set(ZORVIK_FALLBACK_FONTS "")
# Beside each, packed with the page: the letters it has (fontconfig's ranges, FONT.cover), so that
# a font is fetched only for a letter it can draw.
find_program(FC_QUERY fc-query NO_CMAKE_FIND_ROOT_PATH)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fonts)
set(WEB_LAZY_FILES)
foreach(font NotoSans-Bold.ttf@0@/usr/share/fonts/truetype/noto NotoSansCJK-Bold.ttc@2@/usr/share/fonts/opentype/noto)
  string(REPLACE "@" ";" parts ${font})
  list(GET parts 0 name)
  list(GET parts 1 face)
  list(GET parts 2 dir)
  find_file(found_${name} ${name} PATHS ${dir} NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(found_${name})
    configure_file(${found_${name}} ${WEB_LAZY}/fonts/${name} COPYONLY)
    string(APPEND ZORVIK_FALLBACK_FONTS "/fonts/${name}@${face}:")
    if(FC_QUERY)
      execute_process(COMMAND ${FC_QUERY} --index ${face} --format=%{charset} ${found_${name}}
        OUTPUT_VARIABLE cover RESULT_VARIABLE failed)
      if(NOT failed)
        file(WRITE ${CMAKE_BINARY_DIR}/fonts/${name}.cover "${cover}")
      endif()
    endif()
  endif()
endforeach()
# The spoken prompts, made with espeak-ng as in the native build.
include(${CMAKE_SOURCE_DIR}/cmake/Voz.cmake)
zorvik_voz(${WEB_LAZY}/voz)
add_custom_target(zorvik_voz ALL DEPENDS ${ZORVIK_VOZ_CLIPS})

file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
list(REMOVE_ITEM PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/Http.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/JournalFile.cpp ${CMAKE_SOURCE_DIR}/src/platform/RasterCache.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/FileWriter.cpp)
add_library(zvplatform STATIC ${PLATFORM_SOURCES})
# The game's folders as layers, as in the native build (cmake/Layers.cmake has the table).
include(${CMAKE_SOURCE_DIR}/cmake/Layers.cmake)
zorvik_layer(zvplatform platform ${CMAKE_SOURCE_DIR}/src)
target_include_directories(zvplatform SYSTEM PRIVATE ${WEB_INCLUDES})
# Pictures and font are packed into the page's file system at these places.
target_compile_definitions(zvplatform PUBLIC ZORVIK_ASSET_DIR="/assets" ZORVIK_FONT_FILE="/font.otf"
  ZORVIK_FALLBACK_FONTS="${ZORVIK_FALLBACK_FONTS}")

# Game code: one library a folder (the research records are in research's), zvgame the whole.
zorvik_game_libraries(${CMAKE_SOURCE_DIR}/src)
add_dependencies(zvdata zorvik_voz)
target_include_directories(zvdata PUBLIC ${ZORVIK_TEXT_IDS_DIR})
target_compile_definitions(zvdata PUBLIC ZORVIK_VOZ_DIR="/voz" ZORVIK_VOZ_TEXTOS="/assets/voz/textos.tsv")
target_compile_definitions(zvresearch PRIVATE ZORVIK_RESEARCH_URL="${ZORVIK_WEB_RESEARCH_URL}")
target_compile_definitions(zvscenes PRIVATE ZORVIK_RESEARCH_TOKEN="${ZORVIK_RESEARCH_TOKEN}")

add_executable(zorvik src/main.cpp)

target_link_libraries(zorvik PRIVATE zvgame ${WEB_LIBS})
set_target_properties(zorvik PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${ZORVIK_WEB_SITE})
# The page's memory and file system, shared with the benchmarks' empty page.
set(WEB_PAGE_LINK_OPTIONS -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sFETCH=1 -sFORCE_FILESYSTEM=1)
target_link_options(zorvik PRIVATE
  ${WEB_PAGE_LINK_OPTIONS}
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString
  -sEXPORTED_FUNCTIONS=_main,_zorvik_state_json,_zorvik_bridge_text,_zorvik_bridge_key,_zorvik_resize,_zorvik_sound_starts
  "SHELL:--js-library ${WEB_DIR}/library.js"
  -lidbfs.js
  "SHELL:--pre-js ${WEB_DIR}/profile.js"
  "SHELL:--pre-js ${WEB_DIR}/pre.js"
  "SHELL:--pre-js ${WEB_DIR}/offline.js"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets"
  "SHELL:--preload-file ${CMAKE_BINARY_DIR}/font.otf@/font.otf"
  "SHELL:--preload-file ${CMAKE_BINARY_DIR}/fonts@/fonts")
# The shell is copied after each link, so a change to it links again.
set_property(TARGET zorvik APPEND PROPERTY LINK_DEPENDS ${WEB_DIR}/pre.js ${WEB_DIR}/library.js ${WEB_DIR}/index.html)
set_property(TARGET zorvik APPEND PROPERTY LINK_DEPENDS ${WEB_DIR}/manifest.webmanifest ${WEB_DIR}/offline.js
  ${WEB_DIR}/profile.js ${CMAKE_SOURCE_DIR}/assets/icon.svg)
# The page itself: the shell with its small text-input bridge.
add_custom_command(TARGET zorvik POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_DIR}/index.html ${ZORVIK_WEB_SITE}/index.html)
# What installs the page on a home screen: its manifest and icon (the service worker that lists
# every file of the build is written by scripts/build-web once the whole site is there).
add_custom_command(TARGET zorvik POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_DIR}/manifest.webmanifest ${ZORVIK_WEB_SITE}/manifest.webmanifest
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/assets/icon.svg ${ZORVIK_WEB_SITE}/icon.svg)

# The browser's start-up floor for the benchmarks: an empty SDL page, compiled and linked as the
# game's page is, into floor-site/ of the build folder. Built only when asked for
# (cmake --build ... --target bench_web_floor; bench/run.py --only web does).
add_executable(bench_web_floor EXCLUDE_FROM_ALL bench/web_floor.cpp)
target_include_directories(bench_web_floor SYSTEM PRIVATE ${WEB_INCLUDES})
target_link_libraries(bench_web_floor PRIVATE ${ZORVIK_WEB_PREFIX}/lib/libSDL2.a)
set_target_properties(bench_web_floor PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/floor-site)
target_link_options(bench_web_floor PRIVATE ${WEB_PAGE_LINK_OPTIONS})
add_custom_command(TARGET bench_web_floor POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bench/web_floor.html ${CMAKE_BINARY_DIR}/floor-site/index.html)
