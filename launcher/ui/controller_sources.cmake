# The controller summary and configuration pages with their binding tables and Auto Map All.
target_sources(tw_launcher_ui PRIVATE ui/controller_pages.cpp ui/binding_tables.cpp)
