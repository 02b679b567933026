// HID service on Windows: SetupAPI listing, HID attributes, capabilities and strings, and
// overlapped reads and writes with time-outs.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <hidsdi.h>
#include <setupapi.h>

#include "device/platform/HidPlatform.h"
#include "device/platform/ServiceBackends.h"

#include <vector>

namespace platform {
namespace {

HANDLE toHandle(const HidPort& port)
{
    return reinterpret_cast<HANDLE>(port.native);
}

std::string narrow(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return std::wstring();
    std::wstring out(size_t(size - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    return out;
}

// Runs one overlapped transfer and waits for it. On time-out the transfer is cancelled and
// then completed, so the caller's buffer and the event are free once this returns.
template <class Start>
bool overlappedTransfer(HANDLE handle, int timeoutMs, Start start)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return false;
    bool ok = false;
    if (start(&overlapped)) {
        ok = true;  // finished at once
    } else if (GetLastError() == ERROR_IO_PENDING) {
        const DWORD wait = WaitForSingleObject(overlapped.hEvent, DWORD(timeoutMs));
        DWORD transferred = 0;
        if (wait == WAIT_OBJECT_0) {
            ok = GetOverlappedResult(handle, &overlapped, &transferred, FALSE) != FALSE;
        } else {
            CancelIo(handle);
            GetOverlappedResult(handle, &overlapped, &transferred, TRUE);  // wait for the cancel
        }
    }
    CloseHandle(overlapped.hEvent);
    return ok;
}

}  // namespace

namespace os {

std::vector<std::string> listHidDevicePaths()
{
    std::vector<std::string> paths;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO list = SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &info); ++i) {
        BYTE hardwareId[520];
        DWORD type = 0;
        if (!SetupDiGetDeviceRegistryPropertyW(list, &info, SPDRP_HARDWAREID, &type, hardwareId,
                                               sizeof(hardwareId), nullptr))
            continue;  // no hardware ID: skipped, the listing goes on
        // The interface index follows the device index.
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof(iface);
        if (!SetupDiEnumDeviceInterfaces(list, nullptr, &hidGuid, i, &iface))
            break;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(list, &iface, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            break;
        std::vector<BYTE> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(list, &iface, detail, size, nullptr, nullptr))
            break;  // the listing ends with what it has
        paths.push_back(narrow(detail->DevicePath));
    }
    SetupDiDestroyDeviceInfoList(list);
    return paths;
}

bool openHidPort(const std::string& path, HidPort& port)
{
    port = HidPort{};
    const std::wstring wide = widen(path);
    HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    port.native = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

bool hidAccessDenied(const std::string& path)
{
    const std::wstring wide = widen(path);
    HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

bool queryHidInfo(HidPort& port, HidInfo& info)
{
    if (!port.valid())
        return false;
    HANDLE handle = toHandle(port);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(handle, &preparsed))
        return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    HIDP_CAPS caps{};
    const bool ok =
        HidD_GetAttributes(handle, &attributes) && HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    HidD_FreePreparsedData(preparsed);
    if (!ok)
        return false;
    info.vendorId = attributes.VendorID;
    info.productId = attributes.ProductID;
    info.inputReportLength = caps.InputReportByteLength;
    info.outputReportLength = caps.OutputReportByteLength;
    return true;
}

bool hidIndexedString(HidPort& port, int index, uint8_t* buffer, size_t size)
{
    return port.valid() && HidD_GetIndexedString(toHandle(port), ULONG(index), buffer, ULONG(size));
}

bool hidRead(HidPort& port, uint8_t* buffer, size_t size, int timeoutMs)
{
    if (!port.valid())
        return false;
    HANDLE handle = toHandle(port);
    const ULONGLONG started = GetTickCount64();
    if (overlappedTransfer(handle, timeoutMs, [&](OVERLAPPED* o) {
            return ReadFile(handle, buffer, DWORD(size), nullptr, o) != FALSE;
        }))
        return true;
    // A pulled-out device fails reads at once; waiting out the time-out keeps the reader
    // from spinning until the removal notice closes it.
    const ULONGLONG spent = GetTickCount64() - started;
    if (spent < ULONGLONG(timeoutMs))
        Sleep(DWORD(ULONGLONG(timeoutMs) - spent));
    return false;
}

bool hidWrite(HidPort& port, const uint8_t* buffer, size_t size, int timeoutMs)
{
    if (!port.valid())
        return false;
    HANDLE handle = toHandle(port);
    return overlappedTransfer(handle, timeoutMs, [&](OVERLAPPED* o) {
        return WriteFile(handle, buffer, DWORD(size), nullptr, o) != FALSE;
    });
}

void closeHidPort(HidPort& port)
{
    if (port.valid())
        CloseHandle(toHandle(port));
    port = HidPort{};
}

}  // namespace os
}  // namespace platform
