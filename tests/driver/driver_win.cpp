#include "tests/driver/driver.h"

#include <winternl.h>

#include <algorithm>
#include <cstddef>

namespace onesetup::driver {

namespace {

struct EnumState {
  DWORD processId;
  bool visibleOnly;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM lParam) {
  auto* state = reinterpret_cast<EnumState*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == state->processId && (!state->visibleOnly || IsWindowVisible(window))) state->found.push_back(window);
  return TRUE;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

void CollectDescendants(HWND parent, std::vector<WindowInfo>& out) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    out.push_back(Describe(child));
    CollectDescendants(child, out);
  }
}

// Offsets inside the target's process structures for this build's pointer size; the driver and
// the program it reads have the same bitness.
constexpr size_t kProcessParametersInPeb = sizeof(void*) == 8 ? 0x20 : 0x10;
constexpr size_t kCurrentFolderInParameters = sizeof(void*) == 8 ? 0x38 : 0x24;

template <typename T>
bool ReadRemote(HANDLE process, const void* address, T& value) {
  SIZE_T read = 0;
  return ReadProcessMemory(process, address, &value, sizeof value, &read) && read == sizeof value;
}

}  // namespace

std::optional<Process> Process::Start(const std::wstring& executable, const std::wstring& arguments,
                                      const std::wstring& workingFolder) {
  std::wstring commandLine = L"\"" + executable + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info))
    return std::nullopt;
  CloseHandle(info.hThread);
  WaitForInputIdle(info.hProcess, 5000);
  return Process(info.hProcess, info.dwProcessId, true);
}

std::optional<Process> Process::Attach(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (!handle) return std::nullopt;
  return Process(handle, id, false);
}

Process::Process(Process&& other) noexcept : handle_(other.handle_), id_(other.id_), owned_(other.owned_) {
  other.handle_ = nullptr;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    this->~Process();
    handle_ = other.handle_;
    id_ = other.id_;
    owned_ = other.owned_;
    other.handle_ = nullptr;
  }
  return *this;
}

Process::~Process() {
  if (!handle_) return;
  if (owned_ && IsRunning()) {
    TerminateProcess(handle_, 0xDEAD);
    WaitForSingleObject(handle_, 5000);
  }
  CloseHandle(handle_);
}

std::optional<DWORD> Process::WaitForExit(DWORD timeoutMs) const {
  if (WaitForSingleObject(handle_, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(handle_, &code);
  return code;
}

bool Process::IsRunning() const { return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }

std::optional<std::wstring> Process::CurrentFolder() const {
  using QueryFunction = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QueryFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  if (!query || query(handle_, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) return std::nullopt;
  const char* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
  const char* parameters = nullptr;
  UNICODE_STRING folder{};
  if (!ReadRemote(handle_, peb + kProcessParametersInPeb, parameters) ||
      !ReadRemote(handle_, parameters + kCurrentFolderInParameters, folder))
    return std::nullopt;
  std::wstring text(folder.Length / sizeof(wchar_t), L'\0');
  SIZE_T read = 0;
  if (!ReadProcessMemory(handle_, folder.Buffer, text.data(), folder.Length, &read) || read != folder.Length)
    return std::nullopt;
  return text;
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  // Generous: on a loaded machine a window's thread can take seconds to answer.
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length)) return L"";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 10000,
                      &copied);
  text.resize(copied);
  return text;
}

std::wstring CaptionOf(HWND window) {
  wchar_t caption[512] = {};
  int length = InternalGetWindowText(window, caption, 512);
  return std::wstring(caption, length > 0 ? length : 0);
}

bool WaitUntilAnswering(HWND window, DWORD timeoutMs) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &ignored) != 0;
}

WindowInfo Describe(HWND window) {
  WindowInfo info;
  info.handle = window;
  info.className = ClassOf(window);
  info.text = TextOf(window);
  GetWindowRect(window, &info.screenRect);
  info.rectInParent = info.screenRect;
  LONG style = GetWindowLongW(window, GWL_STYLE);
  info.style = style;
  if (style & WS_CHILD) {
    info.parent = GetParent(window);
    MapWindowPoints(HWND_DESKTOP, info.parent, reinterpret_cast<POINT*>(&info.rectInParent), 2);
  }
  info.id = GetDlgCtrlID(window);
  info.visible = IsWindowVisible(window);
  info.enabled = IsWindowEnabled(window);
  return info;
}

std::vector<HWND> TopLevelWindows(DWORD processId, bool visibleOnly) {
  EnumState state{processId, visibleOnly, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

namespace {

// The first visible top-level window of the process that `accepts`, once its thread answers, within
// `timeoutMs`. A window that has just appeared may not have all its controls yet, and on a loaded
// machine its thread may take seconds to answer: reading it earlier gives empty texts.
template <typename Accept>
HWND WaitForAnsweringWindow(DWORD processId, DWORD timeoutMs, Accept accepts) {
  DWORD start = GetTickCount();
  auto remaining = [&] {
    DWORD spent = GetTickCount() - start;
    return spent < timeoutMs ? timeoutMs - spent : 0;
  };
  do {
    for (HWND window : TopLevelWindows(processId)) {
      if (!accepts(window)) continue;
      DWORD_PTR ignored = 0;
      if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, std::max<DWORD>(remaining(), 1), &ignored))
        return window;
    }
    Sleep(50);
  } while (remaining() > 0);
  return nullptr;
}

bool IsDialog(HWND window) { return ClassOf(window) == L"#32770"; }

}  // namespace

HWND WaitForMainWindow(DWORD processId, DWORD timeoutMs) {
  return WaitForAnsweringWindow(processId, timeoutMs, [](HWND window) { return !IsDialog(window); });
}

HWND WaitForWindowTitled(std::wstring_view title, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  do {
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT))
      if (IsWindowVisible(window) && CaptionOf(window) == title) return window;
    Sleep(50);
  } while (GetTickCount() - start < timeoutMs);
  return nullptr;
}

std::vector<WindowInfo> Descendants(HWND parent) {
  std::vector<WindowInfo> out;
  CollectDescendants(parent, out);
  return out;
}

HWND FindDescendantByText(HWND parent, std::wstring_view text) {
  for (const WindowInfo& info : Descendants(parent))
    if (info.text == text) return info.handle;
  return nullptr;
}

HWND WaitForDialog(DWORD processId, DWORD timeoutMs) { return WaitForAnsweringWindow(processId, timeoutMs, IsDialog); }

std::optional<MessageBoxInfo> WaitForMessageBox(DWORD processId, DWORD timeoutMs) {
  // A message box's text is the static control with id 0xFFFF.
  HWND window = WaitForAnsweringWindow(processId, timeoutMs,
                                       [](HWND box) { return IsDialog(box) && GetDlgItem(box, 0xFFFF) != nullptr; });
  if (!window) return std::nullopt;
  MessageBoxInfo box;
  box.handle = window;
  box.title = TextOf(window);
  box.text = TextOf(GetDlgItem(window, 0xFFFF));
  for (const WindowInfo& child : Descendants(window))
    if (child.className == L"Button") box.buttons.push_back(child.text);
  return box;
}

bool ConfirmMessageBox(const MessageBoxInfo& box) {
  for (const WindowInfo& child : Descendants(box.handle))
    if (child.className == L"Button") return ClickButton(child.handle);
  return PostMessageW(box.handle, WM_COMMAND, IDOK, 0);
}

bool ClickButton(HWND button) {
  // Posted: a click that ends the target must not leave the driver waiting on a reply.
  return PostMessageW(button, BM_CLICK, 0, 0);
}

bool PostKey(HWND window, UINT virtualKey) {
  UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  return PostMessageW(window, WM_KEYDOWN, virtualKey, 1 | (scan << 16)) &&
         PostMessageW(window, WM_KEYUP, virtualKey, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

HWND FocusedWindow(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (!GetGUIThreadInfo(thread, &info)) return nullptr;
  return info.hwndFocus;
}

bool RequestClose(HWND window) { return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

std::wstring WindowsPathOfHostFile(std::string_view hostPath) {
  std::wstring path = L"Z:" + FromUtf8(hostPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

}  // namespace onesetup::driver
