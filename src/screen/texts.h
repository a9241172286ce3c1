// The maker's and the product's texts.
#pragma once

inline constexpr char company_name[] = "VELLUMWORKS";
inline constexpr char company_number[] = "(800) 555-0199";
inline constexpr char company_address[] =
    "4410 Lathe Street, Grand Rapids, MI 49504";
inline constexpr char product_name[] = "KEYPILOT";
inline constexpr char product_version[] = "R1.01";
