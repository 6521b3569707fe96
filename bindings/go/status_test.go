package posio

import (
	"encoding/json"
	"errors"
	"fmt"
	"os"
	"reflect"
	"strconv"
	"strings"
	"testing"
	"time"
)

// The status cases of the shared table (status_cases): a status read, a
// confirmed job, a paper-out refusal and the last error of a failed
// connect, through Printer.ReadStatus, SendJob and *Error's Detail.
type statusCase struct {
	Name, Call, Send, Expect, Outcome string
	Args                              []string
	Status, Before                    map[string]*bool
	Answered                          *[]string
	CheckFirst                        bool    `json:"check_first"`
	TimeoutMs                         int     `json:"timeout_ms"`
	BytesSent                         *uint32 `json:"bytes_sent"`
	LastError                         *struct {
		Call, Step string
		OsError    *uint32 `json:"os_error"`
	} `json:"last_error"`
}

var statusConstants = map[string]uint32{
	"POSIO_ANSWER_PRINTER": POSIO_ANSWER_PRINTER, "POSIO_ANSWER_OFFLINE": POSIO_ANSWER_OFFLINE,
	"POSIO_ANSWER_ERROR": POSIO_ANSWER_ERROR, "POSIO_ANSWER_PAPER": POSIO_ANSWER_PAPER,
	"POSIO_ANSWER_QUEUE": POSIO_ANSWER_QUEUE, "POSIO_ANSWER_USB_PORT": POSIO_ANSWER_USB_PORT,
	"POSIO_JOB_PRINTED": POSIO_JOB_PRINTED, "POSIO_JOB_SENT_UNCONFIRMED": POSIO_JOB_SENT_UNCONFIRMED,
	"POSIO_JOB_NOT_SENT": POSIO_JOB_NOT_SENT, "POSIO_JOB_STOPPED": POSIO_JOB_STOPPED,
	"POSIO_JOB_NO_ANSWER": POSIO_JOB_NO_ANSWER, "POSIO_JOB_LINK_ERROR": POSIO_JOB_LINK_ERROR,
}

// statusWrong lists the parts of s that differ from want (true, false, or
// null for not answered), and the sources when answered is given.
func statusWrong(s Status, want map[string]*bool, answered *[]string) []string {
	var wrong []string
	v := reflect.ValueOf(s)
	for part, w := range want {
		f := v.FieldByName(strings.ToUpper(part[:1]) + part[1:])
		expect := PartUnknown
		if w != nil && *w {
			expect = PartYes
		} else if w != nil {
			expect = PartNo
		}
		if !f.IsValid() || Part(f.Int()) != expect {
			wrong = append(wrong, fmt.Sprintf("%s %v, want %v", part, f, expect))
		}
	}
	if answered != nil {
		var bits uint32
		for _, n := range *answered {
			bits |= statusConstants[n]
		}
		if s.Answered != bits {
			wrong = append(wrong, fmt.Sprintf("answered %#x, want %#x", s.Answered, bits))
		}
	}
	return wrong
}

func runStatusCase(t *testing.T, c statusCase) {
	var p Printer
	port, _ := strconv.Atoi(c.Args[1])
	err := p.ConnectNet(c.Args[0], uint16(port))
	var e *Error
	if err != nil || c.Call == "net" {
		if c.Expect == "" || !errors.As(err, &e) || e.Name != c.Expect {
			t.Errorf("%s: connect: %v, want %s", c.Name, err, c.Expect)
			return
		}
		if w := c.LastError; w != nil {
			d := e.Detail
			if d == nil || d.Call != w.Call || (w.OsError != nil && d.OsError != *w.OsError) ||
				!strings.Contains(d.Step, w.Step) || (d.OsError != 0 && d.Message == "") {
				t.Errorf("%s: the library's record %+v", c.Name, d)
				return
			}
		}
		fmt.Printf("case ok   %s (%v)\n", c.Name, err)
		return
	}
	timeout := time.Duration(c.TimeoutMs) * time.Millisecond
	var wrong []string
	switch c.Call {
	case "status":
		s, err := p.ReadStatus(timeout)
		if err != nil {
			wrong = append(wrong, err.Error())
		}
		wrong = append(wrong, statusWrong(s, c.Status, c.Answered)...)
		if len(wrong) == 0 {
			fmt.Printf("case ok   %s (%v)\n", c.Name, s)
		}
	case "job":
		job, err := p.SendJob(unhex(t, c.Send), c.CheckFirst, timeout)
		if job.Outcome != Outcome(statusConstants[c.Outcome]) {
			wrong = append(wrong, fmt.Sprintf("outcome %v, want %s", job.Outcome, c.Outcome))
		}
		if (c.Expect == "") != (err == nil) || (err != nil && (!errors.As(err, &e) || e.Name != c.Expect)) {
			wrong = append(wrong, fmt.Sprintf("error %v, want %q", err, c.Expect))
		}
		if c.BytesSent != nil && job.BytesSent != *c.BytesSent {
			wrong = append(wrong, fmt.Sprintf("%d bytes sent, want %d", job.BytesSent, *c.BytesSent))
		}
		wrong = append(wrong, statusWrong(job.Before, c.Before, nil)...)
		if len(wrong) == 0 {
			fmt.Printf("case ok   %s (%v, %d bytes in %v; before: %v)\n", c.Name, job.Outcome, job.BytesSent, job.Elapsed, job.Before)
		}
	default:
		t.Fatalf("%s: unknown call %q", c.Name, c.Call)
	}
	if len(wrong) > 0 {
		t.Errorf("%s: %s", c.Name, strings.Join(wrong, "; "))
	}
}

// readTable reads the filled-in case table (POSIO_CASES) into table.
func readTable(t *testing.T, table interface{}) {
	path := os.Getenv("POSIO_CASES")
	if path == "" {
		t.Skip("POSIO_CASES not set (test.sh fills the case table in)")
	}
	text, err := os.ReadFile(path)
	if err != nil {
		t.Fatal(err)
	}
	if err := json.Unmarshal(text, table); err != nil {
		t.Fatal(err)
	}
}

func TestStatusCases(t *testing.T) {
	var table struct {
		StatusCases []statusCase `json:"status_cases"`
	}
	readTable(t, &table)
	if len(table.StatusCases) == 0 {
		t.Fatal("the table has no status cases")
	}
	for _, c := range table.StatusCases {
		runStatusCase(t, c)
	}
}
