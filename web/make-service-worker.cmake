# Writes the service worker for the site in PAGE_DIR from TEMPLATE into OUT: FILES (names
# relative to PAGE_DIR, between commas) are what it caches, and their digest names its cache, so that any
# change to the site is a new version.
string(REPLACE "," ";" FILES "${FILES}")
set(digest_input "")
set(quoted "")
foreach(file ${FILES})
  file(SHA256 ${PAGE_DIR}/${file} file_digest)
  string(APPEND digest_input "${file} ${file_digest}\n")
  list(APPEND quoted "'${file}'")
endforeach()
string(SHA256 SITE_DIGEST "${digest_input}")
string(SUBSTRING ${SITE_DIGEST} 0 16 SITE_VERSION)
list(JOIN quoted ", " SITE_FILES)
configure_file(${TEMPLATE} ${OUT} @ONLY)
