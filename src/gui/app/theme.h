#pragma once

#include <QPalette>
#include <QString>

// The program's one light look: navy and orange on light grey.
namespace theme {

inline constexpr const char* kLightBg = "#F4F5F6";
inline constexpr const char* kNavy = "#2C4C54";
inline constexpr const char* kNavyDark = "#1D3546";
inline constexpr const char* kGray700 = "#495057";
inline constexpr const char* kBorderGray = "#D8DCDE";
inline constexpr const char* kOrange = "#F48032";
inline constexpr const char* kSuccessGreen = "#2E7D32";
inline constexpr const char* kFailureRed = "#B00020";

QPalette lightPalette();
QString appStyleSheet();

}  // namespace theme
