package posio

import (
	"fmt"
	"strings"
	"syscall"
	"time"
	"unsafe"
)

// Part is one decoded part of a status: PartUnknown where no source that
// tells it answered (a printer that answers nothing is never online).
type Part int32

const (
	PartUnknown Part = POSIO_UNKNOWN
	PartNo      Part = POSIO_NO
	PartYes     Part = POSIO_YES
)

func (p Part) String() string {
	switch p {
	case PartYes:
		return "yes"
	case PartNo:
		return "no"
	}
	return "not answered"
}

// Status is the printer's decoded status (see PosioStatus in
// posio/status.h for what each source tells).
type Status struct {
	Answered           uint32 // POSIO_ANSWER_* bits: the sources that answered
	Online             Part
	CoverOpen          Part
	PaperNearEnd       Part
	PaperOut           Part
	PaperFeedButton    Part // paper being fed by the feed button
	DrawerPin3         Part
	RecoverableError   Part
	UnrecoverableError Part
	AutoCutterError    Part
	Paused             Part    // a printer queue only
	Raw                [4]byte // the answers to DLE EOT 1-4, 0 where not answered
	QueueStatus        uint32  // a printer queue only: PRINTER_INFO_2.Status
	QueueAttributes    uint32
	UsbPortStatus      uint32 // a USB device only: the port status byte
}

func statusOf(s *PosioStatus) Status {
	return Status{
		Answered: s.Answered, Online: Part(s.Online), CoverOpen: Part(s.CoverOpen),
		PaperNearEnd: Part(s.PaperNearEnd), PaperOut: Part(s.PaperOut),
		PaperFeedButton: Part(s.PaperFeedButton), DrawerPin3: Part(s.DrawerPin3),
		RecoverableError: Part(s.RecoverableError), UnrecoverableError: Part(s.UnrecoverableError),
		AutoCutterError: Part(s.AutoCutterError), Paused: Part(s.Paused), Raw: s.Raw,
		QueueStatus: s.QueueStatus, QueueAttributes: s.QueueAttributes, UsbPortStatus: s.UsbPortStatus,
	}
}

func (s Status) String() string {
	return fmt.Sprintf("online %v, cover open %v, paper near end %v, paper out %v, errors %v/%v",
		s.Online, s.CoverOpen, s.PaperNearEnd, s.PaperOut, s.RecoverableError, s.UnrecoverableError)
}

func millis(timeout time.Duration) uint32 {
	if timeout <= 0 {
		return 0 // the library's default
	}
	if ms := timeout.Milliseconds(); ms < 1<<32 {
		return uint32(ms)
	}
	return 1<<32 - 1
}

// ReadStatus reads the recorded printer's status within timeout in all (0:
// the library's 2 s). A printer that answers nothing gives a status whose
// parts are all PartUnknown and no error; the error is a link's failure or
// no connection.
func (p *Printer) ReadStatus(timeout time.Duration) (Status, error) {
	s := PosioStatus{Size: uint32(unsafe.Sizeof(PosioStatus{}))}
	err := run("POSIO_ReadStatus", func() int32 {
		if rc := POSIO_ReadStatus(&s, millis(timeout)); rc != POSIO_RC_NO_ANSWER {
			return rc
		}
		return RC_OK
	})
	return statusOf(&s), err
}

// Outcome is what became of a job (POSIO_JOB_*).
type Outcome uint32

const (
	Printed         Outcome = POSIO_JOB_PRINTED
	SentUnconfirmed Outcome = POSIO_JOB_SENT_UNCONFIRMED
	NotSent         Outcome = POSIO_JOB_NOT_SENT
	Stopped         Outcome = POSIO_JOB_STOPPED
	NoAnswer        Outcome = POSIO_JOB_NO_ANSWER
	LinkError       Outcome = POSIO_JOB_LINK_ERROR
)

var outcomeNames = [...]string{"printed", "sent, not confirmed", "not sent", "stopped during the job", "no answer", "link error"}

func (o Outcome) String() string {
	if int(o) < len(outcomeNames) {
		return outcomeNames[o]
	}
	return fmt.Sprintf("outcome %d", uint32(o))
}

// Job is the outcome of SendJob.
type Job struct {
	Outcome   Outcome
	Code      int    // the call's result: 0 only when printed and confirmed
	BytesSent uint32 // of the data, as the link took them
	JobID     uint32 // a printer queue's job id, else 0
	Elapsed   time.Duration
	Before    Status // read first with checkFirst, else all PartUnknown
	After     Status // read after the job, where one was read
}

// SendJob sends data over the recorded connection and finds out what
// became of it within timeout in all (0: the library's 30 s). With
// checkFirst the status is read first and nothing is sent to a printer
// that is out of paper, open, offline or in error. The job is returned
// with every outcome; err is nil only when the printer confirmed the
// whole job, else an *Error with the code (POSIO_RC_UNCONFIRMED,
// POSIO_RC_PAPER_OUT...).
func (p *Printer) SendJob(data []byte, checkFirst bool, timeout time.Duration) (Job, error) {
	var d *byte
	if len(data) > 0 {
		d = &data[0]
	}
	var flags uint32
	if checkFirst {
		flags = POSIO_JOB_CHECK_FIRST
	}
	j := PosioJob{Size: uint32(unsafe.Sizeof(PosioJob{}))}
	var rc int32
	err := run("POSIO_SendJob", func() int32 {
		rc = POSIO_SendJob(d, uint32(len(data)), flags, millis(timeout), &j)
		return rc
	})
	job := Job{
		Outcome: Outcome(j.Outcome), Code: int(rc), BytesSent: j.BytesSent, JobID: j.JobId,
		Elapsed: time.Duration(j.ElapsedMs) * time.Millisecond,
		Before:  statusOf(&j.StatusBefore), After: statusOf(&j.StatusAfter),
	}
	return job, err
}

// LastError is the library's record of the calling thread's last failing
// call (POSIO_GetLastError). A Go program should call the failing export
// and read the record on one OS thread (runtime.LockOSThread); the
// idiomatic layer reads it right after each failing call.
type LastError struct {
	Code    int    // the failing call's result; POSIO_ERROR_NO_CODE for a call without codes
	Call    string // the export, "VARO_NetConnect"
	Step    string // the step that failed, "connect to 192.0.2.1:9100"
	OsError uint32 // GetLastError or WSAGetLastError of that step, 0 if none
	Message string // the system's message for OsError
}

func (e *LastError) String() string {
	s := e.Call
	if e.Step != "" {
		s += ": " + e.Step
	}
	if e.OsError != 0 {
		s += fmt.Sprintf(" (OS error %d", e.OsError)
		if e.Message != "" {
			s += ": " + e.Message
		}
		s += ")"
	}
	return s
}

func cText(b []byte) []byte {
	for i, c := range b {
		if c == 0 {
			return b[:i]
		}
	}
	return b
}

// ReadLastError gives the calling thread's record, nil when none of its
// calls failed (or since ClearLastError).
func ReadLastError() *LastError {
	r := PosioError{Size: uint32(unsafe.Sizeof(PosioError{}))}
	// It returns the record's result: 0 when nothing failed.
	if POSIO_GetLastError(&r) == 0 || r.Result == 0 {
		return nil
	}
	return &LastError{
		Code: int(r.Result), OsError: r.OsError,
		Call: decode(cpACP, cText(r.Call[:])), Step: decode(cpACP, cText(r.Step[:])),
		Message: strings.TrimSpace(syscall.UTF16ToString(r.Message[:])),
	}
}

// ClearLastError forgets the calling thread's record.
func ClearLastError() { POSIO_ClearLastError() }
