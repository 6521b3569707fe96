// Package posio drives receipt printers through posio.dll (32- or 64-bit,
// matching the Go program's GOARCH) on Windows. The raw layer (zz_*.go) is
// generated from the headers: one function per export, the records of
// each architecture. This file is the small idiomatic layer on top.
//
// The library records one connection per process: a connect call probes
// the printer and records it, each Send or Query opens it, makes one
// transfer and closes it again.
package posio

import (
	"fmt"
	"reflect"
	"runtime"
	"syscall"
	"unsafe"
)

// Error is a result code of the library, with its name and sentence from
// posio/result.h.
type Error struct {
	Call    string // the export that returned it
	Code    int
	Name    string // RC_NET_CONNECT
	Meaning string // the network printer cannot be connected
	// Detail is what the library recorded of this failure (the step, the
	// OS error and its message), nil when it recorded none for this code.
	Detail *LastError
}

func (e *Error) Error() string {
	s := fmt.Sprintf("%s: %s (%s, %d)", e.Call, e.Meaning, e.Name, e.Code)
	if e.Detail != nil {
		s += "; " + e.Detail.String()
	}
	return s
}

// ResultName gives the name and sentence of a result code.
func ResultName(code int) (name, meaning string) {
	if r, ok := resultTable[code]; ok {
		return r.name, r.meaning
	}
	return "", fmt.Sprintf("result code %d", code)
}

// check turns a result into an error. Call it on the OS thread that made
// the call (run does): the library's record of the failure is per thread.
func check(call string, rc int32) error {
	if rc == RC_OK {
		return nil
	}
	name, meaning := ResultName(int(rc))
	e := &Error{Call: call, Code: int(rc), Name: name, Meaning: meaning}
	if d := ReadLastError(); d != nil && d.Code == int(rc) {
		e.Detail = d
	}
	return e
}

// run makes one call of the library and checks its result on one OS
// thread, so that a failure's record is the one this call left.
func run(call string, f func() int32) error {
	runtime.LockOSThread()
	defer runtime.UnlockOSThread()
	return check(call, f())
}

var (
	kernel32            = syscall.NewLazyDLL("kernel32.dll")
	wideCharToMultiByte = kernel32.NewProc("WideCharToMultiByte")
	multiByteToWideChar = kernel32.NewProc("MultiByteToWideChar")
)

const (
	cpACP   = 0
	cpHosts = 936 // the code page of the host lists
)

// ansi is s as NUL-terminated text in the system code page, as the
// library's narrow parameters take it.
func ansi(s string) *byte {
	w, err := syscall.UTF16FromString(s)
	if err != nil {
		return nil // s holds a NUL: the library would see the text up to it
	}
	n, _, _ := wideCharToMultiByte.Call(cpACP, 0, uintptr(unsafe.Pointer(&w[0])), uintptr(len(w)), 0, 0, 0, 0)
	b := make([]byte, n+1)
	if n > 0 {
		wideCharToMultiByte.Call(cpACP, 0, uintptr(unsafe.Pointer(&w[0])), uintptr(len(w)),
			uintptr(unsafe.Pointer(&b[0])), n, 0, 0)
	}
	return &b[0]
}

// decode turns narrow text of a code page into a Go string.
func decode(cp uintptr, b []byte) string {
	if len(b) == 0 {
		return ""
	}
	n, _, _ := multiByteToWideChar.Call(cp, 0, uintptr(unsafe.Pointer(&b[0])), uintptr(len(b)), 0, 0)
	if n == 0 {
		return string(b)
	}
	w := make([]uint16, n)
	multiByteToWideChar.Call(cp, 0, uintptr(unsafe.Pointer(&b[0])), uintptr(len(b)), uintptr(unsafe.Pointer(&w[0])), n)
	return syscall.UTF16ToString(w)
}

// Printer is the process's printer connection. Its zero value is ready to
// connect; connecting again replaces the recorded connection.
type Printer struct{}

// ConnectNet probes address:port (IPv4, dotted decimal) within 1 s and
// records it.
func (p *Printer) ConnectNet(address string, port uint16) error {
	return run("VARO_NetConnect", func() int32 { return VARO_NetConnect(ansi(address), port) })
}

// ConnectCom probes a serial port ("COM3") at baud with 8N1.
func (p *Printer) ConnectCom(port string, baud uint32) error {
	return run("VARO_ComConnect", func() int32 { return VARO_ComConnect(ansi(port), baud) })
}

// ConnectComParams records a serial port with the settings of param;
// they are applied by the next Send or Query.
func (p *Printer) ConnectComParams(port string, param ComParam) error {
	return run("VARO_ComConnect2", func() int32 { return VARO_ComConnect2(ansi(port), &param) })
}

// ConnectLpt records a parallel port ("LPT1").
func (p *Printer) ConnectLpt(port string) error {
	return run("VARO_LptConnect", func() int32 { return VARO_LptConnect(ansi(port)) })
}

// ConnectQueue records a printer queue of the spooler by its name.
func (p *Printer) ConnectQueue(name string) error {
	return run("VARO_DrvConnect", func() int32 { return VARO_DrvConnect(ansi(name)) })
}

// ConnectUsb records a USB printer by its device path ("" for the first
// supported one).
func (p *Printer) ConnectUsb(devicePath string) error {
	return run("VARO_UsbConnect", func() int32 { return VARO_UsbConnect(ansi(devicePath)) })
}

// Send passes data to the printer unchanged.
func (p *Printer) Send(data []byte) error {
	if len(data) == 0 {
		return nil
	}
	return run("VARO_SendCmd", func() int32 { return VARO_SendCmd(&data[0], uint32(len(data))) })
}

// Query sends query and returns the printer's answer, at most capacity
// bytes of it.
func (p *Printer) Query(query []byte, capacity int) ([]byte, error) {
	var q *byte
	if len(query) > 0 {
		q = &query[0]
	}
	buf := make([]byte, capacity+1) // +1: a capacity of 0 still has an address
	n := uint32(capacity)
	if err := run("VARO_QueryCmd", func() int32 { return VARO_QueryCmd(q, uint32(len(query)), &buf[0], &n) }); err != nil {
		return nil, err
	}
	return buf[:n], nil
}

// hostList reads one of the library's host lists (NUL-separated names in
// code page 936, POSIO_HOST_LIST_BYTES bytes).
func hostList(call string, fn func(*byte, *int32) int32) ([]string, error) {
	buf := make([]byte, POSIO_HOST_LIST_BYTES)
	var count int32
	if err := run(call, func() int32 { return fn(&buf[0], &count) }); err != nil {
		return nil, err
	}
	names := make([]string, 0, count)
	for at := 0; len(names) < int(count) && at < len(buf); {
		end := at
		for end < len(buf) && buf[end] != 0 {
			end++
		}
		names = append(names, decode(cpHosts, buf[at:end]))
		at = end + 1
	}
	return names, nil
}

// SerialPorts lists the serial ports ("COM3:").
func SerialPorts() ([]string, error) { return hostList("getSerialPorts", GetSerialPorts) }

// ParallelPorts lists the parallel ports ("LPT1:").
func ParallelPorts() ([]string, error) { return hostList("getParallelPorts", GetParallelPorts) }

// LocalPrinters lists the spooler's printer queues.
func LocalPrinters() ([]string, error) { return hostList("getLocalPrinters", GetLocalPrinters) }

// UsbPrinters lists the device paths of the supported USB printers.
func UsbPrinters() ([]string, error) { return hostList("getUsbPrinters", GetUsbPrinters) }

// fieldLayout and recordLayout carry the description's figures for the
// layout test (zz_records_*.go).
type fieldLayout struct {
	c, goField string
	rel, want  uintptr
}

type recordLayout struct {
	size   uintptr
	goType reflect.Type
	fields []fieldLayout
}

// ApplySettings applies a serial settings text such as "9600,e,8,1" (baud
// rate and parity; see setDCB in posio/portconfig.h) to dcb.
func ApplySettings(dcb *DCB, text string) {
	w, _ := syscall.UTF16PtrFromString(text)
	SetDCB(dcb, w)
}

var (
	gdi32      = syscall.NewLazyDLL("gdi32.dll")
	getObjectW = gdi32.NewProc("GetObjectW")
)

// Dots dithers a GDI bitmap of the host (1, 24 or 32 bits per pixel) into
// one byte per pixel, 1 where a dot prints, row by row.
func Dots(bitmap uintptr) ([]byte, error) {
	var info BITMAP
	if n, _, _ := getObjectW.Call(bitmap, unsafe.Sizeof(info), uintptr(unsafe.Pointer(&info))); n == 0 {
		return nil, fmt.Errorf("GetObjectW: %#x is not a bitmap", bitmap)
	}
	out := make([]byte, int(info.BmWidth)*int(info.BmHeight)+1)
	if ToSingleColorData(bitmap, &info, &out[0]) != 1 {
		return nil, fmt.Errorf("toSingleColorData: the bitmap of %d bits per pixel cannot be converted", info.BmBitsPixel)
	}
	return out[:len(out)-1], nil
}
