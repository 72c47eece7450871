// The wizard's own pictures for a setup that brings none: the tall one of
// the Welcome and Finished pages (164 x 314) and the small one of the page
// header (55 x 55), drawn once.
#pragma once

#include "vcl/graphics.h"

namespace setup {

const vcl::TBitmap& DefaultWizardImage();
const vcl::TBitmap& DefaultWizardSmallImage();

}  // namespace setup
