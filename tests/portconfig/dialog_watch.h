// Finds a dialog of this process from a second thread, lets a test look at
// it and act on it, then presses one of its buttons.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace dialogs {

struct Seen {
    bool found = false;
    std::wstring caption;
    HWND owner = nullptr;
};

struct OwnDialogSearch {
    DWORD pid;
    HWND hit;
};

inline BOOL CALLBACK match_own_dialog(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<OwnDialogSearch*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (pid == s->pid && std::wstring(cls) == L"#32770" && IsWindowVisible(w)) {
        s->hit = w;
        return FALSE;
    }
    return TRUE;
}

// Other test programs show dialogs on the same display: only this
// process's visible dialog counts.
inline HWND find_own_dialog() {
    OwnDialogSearch s = {GetCurrentProcessId(), nullptr};
    EnumWindows(match_own_dialog, reinterpret_cast<LPARAM>(&s));
    return s.hit;
}

// The combo box of the dialog whose list holds item, or null.
inline HWND combo_holding(HWND dialog, const wchar_t* item) {
    HWND c = nullptr;
    while ((c = FindWindowExW(dialog, c, L"ComboBox", nullptr)) != nullptr)
        if (SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(item)) != CB_ERR)
            return c;
    return nullptr;
}

inline std::wstring window_text(HWND w) {
    wchar_t t[256] = {};
    GetWindowTextW(w, t, 256);
    return t;
}

// Watches for the dialog until it is found or join() is called (once the
// modal call has returned, there is nothing more to find), runs act on it
// and presses button. join() before reading what was seen.
class Watcher {
public:
    Watcher(WPARAM button, std::function<void(HWND)> act = nullptr)
        : thread_([this, button, act] {
              while (!seen_.found && !stop_) {
                  HWND d = find_own_dialog();
                  if (d == nullptr) {
                      Sleep(50);
                      continue;
                  }
                  seen_.found = true;
                  seen_.caption = window_text(d);
                  seen_.owner = GetWindow(d, GW_OWNER);
                  if (act) act(d);
                  PostMessageW(d, WM_COMMAND, button, 0);
              }
          }) {}
    ~Watcher() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const Seen& join() {
        stop_ = true;
        thread_.join();
        return seen_;
    }

private:
    Seen seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace dialogs
