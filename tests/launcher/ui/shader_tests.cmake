# The shader picker on scratch trees: the folder scan, stored-path matching, picks and "Folder"
# with a stub URL opener.
tw_add_test(launcher_shader_picker_tests LABEL launcher
  SOURCES ui/shader_picker_test.cpp
  LIBS tw_launcher_ui)
