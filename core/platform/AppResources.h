#pragma once

namespace orvanta {

// Registers the compiled-in fonts and icons (":/assets/fonts/...",
// ":/assets/icons/...") with Qt's resource system. They live in a static
// library, whose resource initialiser the linker would otherwise drop. Safe to
// call more than once and before the application object exists.
void registerAppResources();

} // namespace orvanta
