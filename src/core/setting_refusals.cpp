#include "core/setting_refusals.h"

#include "core/outside_text.h"

namespace pelliton {

std::string RefusalText(const SettingRefusal& refusal) {
  switch (refusal.what) {
    case SettingRefusal::What::kValue:
      break;
    case SettingRefusal::What::kFileNotRegular:
      return "The settings file " + ShownOutsideText(refusal.origin) +
             " is refused: it is not a regular file.";
    case SettingRefusal::What::kFileTooLarge:
      return "The settings file " + ShownOutsideText(refusal.origin) +
             " is refused: it is larger than " + std::to_string(kSettingsFileMaxBytes / 1024) +
             " KiB.";
  }
  const std::string given = refusal.key + "=" + ShownOutsideText(refusal.value);
  std::string where;
  switch (refusal.source) {
    case SettingRefusal::Source::kFile:
      where = given + " in the settings file " + ShownOutsideText(refusal.origin);
      break;
    case SettingRefusal::Source::kEnvironment:
      where = refusal.origin + "=" + ShownOutsideText(refusal.value);
      break;
    case SettingRefusal::Source::kSet:
      where = "--set " + given;
      break;
  }
  return where + " is refused: " + refusal.key + " takes " + RangeText(refusal.range) + ".";
}

std::string RefusalKeptText(const SettingRefusal& refusal) {
  if (refusal.what != SettingRefusal::What::kValue) {
    return RefusalText(refusal) + " None of its settings is read.";
  }
  const bool isDefault = refusal.kept == SettingValue(DefaultSettings(), refusal.key);
  return RefusalText(refusal) + " " + refusal.key + " keeps " + (isDefault ? "its default, " : "") +
         refusal.kept + ".";
}

}  // namespace pelliton
