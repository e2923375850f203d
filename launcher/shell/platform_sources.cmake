# The launcher platform layer, the frame loop and its fonts.
target_sources(tw_launcher_ui PRIVATE shell/platform.cpp shell/frame_loop.cpp)
# stb_image and stb_image_write from Debian's libstb-dev.
find_library(TW_STB_LIBRARY NAMES libstb.a stb REQUIRED)
target_link_libraries(tw_launcher_ui PUBLIC "${TW_STB_LIBRARY}")

# The launcher's four fonts come from Debian's font packages (scripts/setup-deps.sh) and go under
# assets/fonts/ beside an executable, with the names the frame loop asks for: Lato for Latin,
# Sawarabi Gothic (a small Japanese font), Noto Sans Symbols 2, and Symbola for monochrome emoji.
# A missing one is left out: the loop falls back to ImGui's font or skips the merged font.
set(TW_LAUNCHER_FONT_ROOT "/usr/share/fonts/truetype" CACHE PATH "Where the launcher's font packages put their files")

# tw_launcher_fonts(<target> <folder>): <target> copies the fonts to <folder>/assets/fonts.
function(tw_launcher_fonts target folder)
  set(pairs
      "lato/Lato-Regular.ttf=LatoLatin-Regular.ttf"
      "sawarabi-gothic/sawarabi-gothic-medium.ttf=NotoSansJP-Subset.ttf"
      "noto/NotoSansSymbols2-Regular.ttf=NotoSansSymbols2-Regular.ttf"
      "ancient-scripts/Symbola_hint.ttf=OpenMoji-black-glyf.ttf")
  set(outputs)
  foreach(pair IN LISTS pairs)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 source)
    list(GET parts 1 name)
    set(source "${TW_LAUNCHER_FONT_ROOT}/${source}")
    if(NOT EXISTS "${source}")
      message(WARNING "launcher font ${source} is missing (run scripts/setup-deps.sh); ${name} is left out")
      continue()
    endif()
    set(output "${folder}/assets/fonts/${name}")
    add_custom_command(OUTPUT "${output}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${output}"
                       DEPENDS "${source}" VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

tw_launcher_fonts(tw_launcher_fonts "${CMAKE_BINARY_DIR}")
