# kz8_make_fonts renders the demo disc's font files from Debian's DejaVu fonts through FreeType.
# It runs on the build machine only (the game never links FreeType), so every preset compiles it
# with the machine's own compiler; the demo disc (which includes this file) takes its output as a
# generated source.
find_program(KZ8_HOST_CXX NAMES g++ c++ REQUIRED)
find_program(KZ8_PKG_CONFIG NAMES pkg-config REQUIRED)
execute_process(COMMAND ${KZ8_PKG_CONFIG} --cflags --libs freetype2 OUTPUT_VARIABLE kz8_freetype
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE kz8_freetype_found)
if(NOT kz8_freetype_found EQUAL 0)
  message(FATAL_ERROR "FreeType (libfreetype-dev) is missing: run scripts/setup")
endif()
separate_arguments(kz8_freetype UNIX_COMMAND "${kz8_freetype}")
set(KZ8_FONT_FOLDER /usr/share/fonts/truetype/dejavu CACHE PATH "Where the DejaVu fonts (fonts-dejavu-core) lie")
set(maker_sources ${PROJECT_SOURCE_DIR}/tools/font_maker/font_maker.cpp ${PROJECT_SOURCE_DIR}/tools/font_builder/font_builder.cpp
    ${PROJECT_SOURCE_DIR}/tools/font_builder/font_atlas.cpp ${PROJECT_SOURCE_DIR}/tools/tex1_builder/tex1_builder.cpp)
set(KZ8_MAKE_FONTS ${CMAKE_CURRENT_BINARY_DIR}/kz8_make_fonts)
add_custom_command(OUTPUT ${KZ8_MAKE_FONTS}
  COMMAND ${KZ8_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -I${PROJECT_SOURCE_DIR}/tools ${maker_sources} ${kz8_freetype}
          -o ${KZ8_MAKE_FONTS}
  DEPENDS ${maker_sources} ${PROJECT_SOURCE_DIR}/tools/font_builder/font_builder.h
          ${PROJECT_SOURCE_DIR}/tools/tex1_builder/tex1_builder.h
  COMMENT "Building kz8_make_fonts for the build machine" VERBATIM)
set(KZ8_DEMO_FONTS_CPP ${CMAKE_CURRENT_BINARY_DIR}/demo_font_files.cpp)
add_custom_command(OUTPUT ${KZ8_DEMO_FONTS_CPP}
  COMMAND ${KZ8_MAKE_FONTS} ${KZ8_FONT_FOLDER} --cpp ${KZ8_DEMO_FONTS_CPP}
  DEPENDS ${KZ8_MAKE_FONTS}
  COMMENT "Rendering the demo disc's fonts" VERBATIM)
