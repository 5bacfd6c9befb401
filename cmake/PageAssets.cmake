# Builds the page (ui/) and compiles its files, Brotli-compressed, into the core library.
# Filled in with the page pipeline; until then the core has no page assets.
set(VOSTERLY_GENERATED_SOURCES "")  # later files append to this list
