// One section of a config file read again on its own (the key and pad maps after the launcher).
#pragma once

// Calls visit(key, value) for every "key = value" line under [section] (any case) in path; false
// when the file cannot be read. Includes are not followed: a reload reads the file it is given.
bool ConfigReadSection(const char* path, const char* section, void (*visit)(const char* key, const char* value));
