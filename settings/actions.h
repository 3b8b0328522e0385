// The user commands that can be put on a key, with their [Klavesy] names,
// Czech labels and default key lists. The numbering is stored nowhere but is
// the order of the settings file's [Klavesy] block and of the keys page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kl {

enum class Action : uint8_t {
  DalsiObrazek = 0,
  DalsiObrazekDokola = 1,
  PredchoziObrazek = 2,
  PrvniObrazek = 3,
  PosledniObrazek = 4,
  Priblizit = 5,
  Oddalit = 6,
  PlnaVelikost = 7,
  NaObrazovku = 8,
  PrepnoutPrizpusobeni = 9,
  PosunVlevo = 10,
  PosunVpravo = 11,
  PosunNahoru = 12,
  PosunDolu = 13,
  OtocitVlevo = 14,
  OtocitVpravo = 15,
  Otocit180 = 16,
  CelaObrazovka = 17,
  Kopirovat = 18,
  ZrusitVyber = 19,
  Smazat = 20,
  PauzaAnimace = 21,
  DalsiSnimek = 22,
  PredchoziSnimek = 23,
  ProchazeniSlozky = 24,
  KopirovatDo = 25,
  PresunoutDo = 26,
  Prejmenovat = 27,
  Informace = 28,
  ZobrazitVPruzkumniku = 29,
  OtevritV = 30,
  UlozitOtoceni = 31,
  Tisk = 32,
  ZmenitVelikost = 33,
  Nastaveni = 34,
  Zavrit = 35,
  Prezentace = 36,
  PanelNastroju = 37,
  NastaveniKlaves = 38,
};

inline constexpr size_t kActionCount = 39;

// The action of a number 0-38 (no check: callers iterate below kActionCount).
constexpr Action ActionAt(size_t index) { return static_cast<Action>(index); }
constexpr size_t ActionIndex(Action action) { return static_cast<size_t>(action); }

// The action's key in [Klavesy], e.g. L"DalsiObrazek"; L"" for a value outside the enumeration.
std::wstring_view ActionKeyName(Action action);
// The Czech label shown on the keys page and written as the comment above the key.
std::wstring_view ActionLabel(Action action);
// The default key list in the key grammar, L"" when the action has no default key.
std::wstring_view ActionDefaultKeys(Action action);

// The action whose key name equals `name` ignoring ASCII case.
std::optional<Action> ActionFromKeyName(std::wstring_view name);

}  // namespace kl
