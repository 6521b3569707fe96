package posio

import (
	"bytes"
	"encoding/hex"
	"fmt"
	"errors"
	"reflect"
	"strconv"
	"strings"
	"testing"
	"unsafe"
)

// The shared case table of all bindings (bindings/tests/cases.json, its
// variables filled in by test.sh), through the idiomatic layer.
type tableCase struct {
	Name, Call, Send, Query, Answer, Expect, Contains, Plane string
	Args                                                     []string
	Dcb                                                      map[string]uint32
	Width                                                    int
	Pixels                                                   []uint32
}

func unhex(t *testing.T, s string) []byte {
	b, err := hex.DecodeString(s)
	if err != nil {
		t.Fatalf("bad hex %q", s)
	}
	return b
}

// field reads a C field of a record by its C name: a Go field with its tag,
// or the accessor of a bit field or union member.
func field(rec interface{}, c string) uint64 {
	v := reflect.ValueOf(rec).Elem()
	for i := 0; i < v.NumField(); i++ {
		if v.Type().Field(i).Tag.Get("c") == c {
			return reflect.ValueOf(v.Field(i).Interface()).Convert(reflect.TypeOf(uint64(0))).Uint()
		}
	}
	m := reflect.ValueOf(rec).MethodByName(export_id(c))
	return m.Call(nil)[0].Convert(reflect.TypeOf(uint64(0))).Uint()
}

func export_id(c string) string { return strings.ToUpper(c[:1]) + c[1:] }

var (
	createBitmap = gdi32.NewProc("CreateBitmap")
	deleteObject = gdi32.NewProc("DeleteObject")
)

func runCase(t *testing.T, c tableCase) error {
	var p Printer
	lists := map[string]func() ([]string, error){
		"serial": SerialPorts, "parallel": ParallelPorts, "printers": LocalPrinters, "usb": UsbPrinters,
	}
	connect := map[string]func() error{
		"net": func() error {
			port, _ := strconv.Atoi(c.Args[1])
			return p.ConnectNet(c.Args[0], uint16(port))
		},
		"serial": func() error {
			baud, _ := strconv.Atoi(c.Args[1])
			return p.ConnectCom(c.Args[0], uint32(baud))
		},
		"parallel": func() error { return p.ConnectLpt(c.Args[0]) },
		"usb":      func() error { return p.ConnectUsb(c.Args[0]) },
		"spooler":  func() error { return p.ConnectQueue(c.Args[0]) },
		"send_without_connection": func() error {
			p.ConnectCom("COM97", 9600) // a failed connect leaves no connection
			return p.Send([]byte{0x1b, 0x40})
		},
	}
	switch c.Call {
	case "list":
		names, err := lists[c.Args[0]]()
		if err != nil {
			return err
		}
		t.Logf("%s: %q", c.Args[0], names)
		if c.Contains != "" && !contains(names, c.Contains) {
			t.Errorf("%s: %q lacks %q", c.Name, names, c.Contains)
		}
		return nil
	case "settings":
		var d DCB
		ApplySettings(&d, c.Args[0])
		for name, want := range c.Dcb {
			if got := field(&d, name); got != uint64(want) {
				t.Errorf("%s: %s = %d, want %d", c.Name, name, got, want)
			}
		}
		return nil
	case "dots":
		h := len(c.Pixels) / c.Width
		bm, _, _ := createBitmap.Call(uintptr(c.Width), uintptr(h), 1, 32, uintptr(unsafe.Pointer(&c.Pixels[0])))
		defer deleteObject.Call(bm)
		plane, err := Dots(bm)
		if err != nil {
			return err
		}
		if hex.EncodeToString(plane) != c.Plane {
			t.Errorf("%s: plane %x, want %s", c.Name, plane, c.Plane)
		}
		return nil
	case "scramble":
		data := append([]byte(c.Args[0]), 0, 0)
		n := len(c.Args[0])
		if SimpleEncry(&data[0], int32(n)) != int32(n+2) || bytes.Equal(data[:n], []byte(c.Args[0])) {
			t.Errorf("%s: SimpleEncry did not scramble: %q", c.Name, data)
		}
		if SimpleDecry(&data[0], int32(n+2)) != int32(n) || !bytes.Equal(data[:n], []byte(c.Args[0])) {
			t.Errorf("%s: SimpleDecry gave %q", c.Name, data[:n])
		}
		return nil
	}
	fn, ok := connect[c.Call]
	if !ok {
		t.Fatalf("%s: unknown call %q", c.Name, c.Call)
	}
	if err := fn(); err != nil {
		return err
	}
	if c.Send != "" {
		if err := p.Send(unhex(t, c.Send)); err != nil {
			return err
		}
	}
	if c.Query != "" {
		answer, err := p.Query(unhex(t, c.Query), 64)
		if err != nil {
			return err
		}
		if hex.EncodeToString(answer) != c.Answer {
			t.Errorf("%s: answer %x, want %s", c.Name, answer, c.Answer)
		}
	}
	return nil
}

func contains(list []string, s string) bool {
	for _, x := range list {
		if x == s {
			return true
		}
	}
	return false
}

func TestCases(t *testing.T) {
	var table struct{ Cases []tableCase }
	readTable(t, &table)
	for _, c := range table.Cases {
		err := runCase(t, c)
		var e *Error
		switch {
		case c.Expect == "" && err != nil:
			t.Errorf("%s: %v", c.Name, err)
		case c.Expect != "" && (!errors.As(err, &e) || e.Name != c.Expect):
			t.Errorf("%s: %v, want %s", c.Name, err, c.Expect)
		default:
			fmt.Printf("case ok   %s (%v)\n", c.Name, err)
		}
	}
}

