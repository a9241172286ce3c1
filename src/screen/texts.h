// The maker's and the product's texts.
#pragma once

namespace setupkit {

inline constexpr char kCompanyName[] = "VELLUMWORKS";          // DOS: company_name
inline constexpr char kCompanyPhone[] = "(800) 555-0199";      // DOS: company_number
inline constexpr char kCompanyAddress[] =                      // DOS: company_address
    "4410 Lathe Street, Grand Rapids, MI 49504";
inline constexpr char kProductName[] = "KEYPILOT";             // DOS: product_name
inline constexpr char kProductVersion[] = "R1.01";             // DOS: product_version

}  // namespace setupkit
