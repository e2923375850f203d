# The binding stores, the entry layer, the capture filter and the SNES bindings in config.ini.
tw_add_test(launcher_bindings_tests LABEL launcher
  SOURCES bindings/pad_binds_test.cpp bindings/console_stores_test.cpp bindings/binds_test.cpp
          bindings/snes_config_test.cpp bindings/rebind_filter_test.cpp
  LIBS tw_launcher_bindings)

# The binding-file readers of every console family and input.ini on any bytes (sanitizer builds).
tw_add_fuzzer(fuzz_launcher_binding_files SOURCES bindings/binding_files_fuzzer.cpp LIBS tw_launcher_bindings
  SEEDS bindings/binding_file_seeds)
