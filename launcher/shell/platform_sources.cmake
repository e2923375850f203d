# The launcher platform layer, the frame loop and its fonts.
target_sources(tw_launcher_ui PRIVATE shell/platform.cpp)
# stb_image and stb_image_write from Debian's libstb-dev.
find_library(TW_STB_LIBRARY NAMES libstb.a stb REQUIRED)
target_link_libraries(tw_launcher_ui PUBLIC "${TW_STB_LIBRARY}")
