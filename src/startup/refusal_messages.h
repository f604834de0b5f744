// The messages of the start-up refusals.
#pragma once

namespace parlevox {

// Tells the user that the operating system is too old for the product.
void ShowIncompatibleSystemMessage();

}  // namespace parlevox
