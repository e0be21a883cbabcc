# Test sources that keep a compile unit of their own in batched builds: a file-local helper or
# fixture of theirs shares its name with one in another file of the same binary.
set(VELMORA_SEPARATE_TEST_SOURCES)
