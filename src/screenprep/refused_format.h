// What the bytes are, for a photo no allowed loader takes: the commoner formats libvips or
// its helpers would read and the preparation refuses, named so that the message can say
// what the file is.
#pragma once

#include "screenprep/photo_bytes.h"

// "a PDF document", "an SVG drawing", ...; null for anything else.
const char* refused_format(const PhotoBytes& bytes);
