# Colour emoji: the text scanner, the FreeType and HarfBuzz rasteriser, the flag sheet and the
# glyph registry with its atlas loader.
find_package(Freetype REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TW_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
target_sources(tw_launcher_ui PRIVATE shell/emoji_text.cpp shell/emoji_raster.cpp shell/emoji_registry.cpp)
target_link_libraries(tw_launcher_ui PUBLIC Freetype::Freetype PkgConfig::TW_HARFBUZZ)
