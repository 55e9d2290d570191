#pragma once
// Every fixed text that a user or the extension sees, spelled once.

#include <string_view>

namespace kelvora::messages {

inline constexpr std::string_view version = "0.7.2";

// Configuration
inline constexpr std::string_view invalidConfig =
    "Trình duyệt, hồ sơ hoặc ID tiện ích chưa hợp lệ.";
inline constexpr std::string_view invalidTimes = "Cần hai mốc giờ khác nhau, đúng HH:mm:ss.";

// Wake launch
inline constexpr std::string_view browserNotFound =
    "Không tìm thấy trình duyệt đã chọn. Mở lại bộ cài để chọn trình duyệt.";
inline constexpr std::string_view notConnected = "Chưa có kết nối với tiện ích.";
inline constexpr std::string_view browserNotStarted = "Chưa mở được trình duyệt.";

// Wake task and extension messaging
inline constexpr std::string_view taskDescription =
    "Kelvora tự mở trình duyệt thu nhỏ để đồng bộ theo lịch.";
inline constexpr std::string_view userUnknown = "Không xác định được người dùng Windows.";
inline constexpr std::string_view userInvalid = "Người dùng Windows không hợp lệ.";
inline constexpr std::string_view messageTooLarge = "Thông điệp quá lớn.";
inline constexpr std::string_view messageCutShort = "Thông điệp bị cắt ngang.";
inline constexpr std::string_view messageUnreadable = "Không đọc được thông điệp.";

// Host answers
inline constexpr std::string_view notInstalled =
    "Bộ chạy Windows chưa được cài cho ID tiện ích này.";
inline constexpr std::string_view invalidMessage = "Thông điệp không hợp lệ.";
inline constexpr std::string_view unsupportedAction = "Thao tác không được hỗ trợ.";

// Installer window
inline constexpr std::string_view noProfile =
    "Chưa tìm thấy hồ sơ Chrome/Edge. Hãy mở trình duyệt đã cài Kelvora rồi mở lại bộ cài.";
inline constexpr std::string_view installed =
    "Đã cài kết nối Windows. Mở tiện ích → Tự động quét nền, chọn “Chạy cả khi đã đóng trình "
    "duyệt” rồi bấm Lưu lịch.";
inline constexpr std::string_view removed = "Đã gỡ lịch Windows và kết nối bộ chạy nền. Dữ liệu "
                                            "đơn hàng trong tiện ích vẫn được giữ.";

// Profile discovery: the installer's list lines. The separator is a space, U+00B7 MIDDLE
// DOT and a space; a profile without the extension asks for the id by hand.
inline constexpr std::string_view labelSeparator = " · ";
inline constexpr std::string_view enterExtensionId = " · nhập ID tiện ích";
static_assert(labelSeparator.size() == 4);

} // namespace kelvora::messages
