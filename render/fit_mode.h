// The fit modes of the view ([Zobrazeni] Prizpusobeni), a header of its own so
// that the settings record can store the choice. Portable.
#pragma once

namespace kl {

// Values outside 0..3 behave as Vychozi.
enum class FitMode : int {
  Vychozi = 0,  // always 1:1
  Zvetsit = 1,  // enlarge small images to the screen
  Zmensit = 2,  // shrink large images to the screen
  Oboji = 3,    // always fit
};

}  // namespace kl
