// The SPRT chunk reader: the game's sprites, their page entries and masks,
// used in place inside the data-file image.
#include "runner/assets/sprites.h"

void Sprites_InstallLoader() {}
