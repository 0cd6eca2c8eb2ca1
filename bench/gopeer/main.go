// A Go net/http server doing the same verification as the module, as a peer in bench/http.sh: GET
// /wxapi.php with signature, timestamp and nonce; the token, the timestamp and the nonce sorted in
// byte order, joined and digested with SHA-1; echostr answered as plain text when the hex digest
// equals the signature, the notice otherwise. Standard library only.
//
// Usage: gopeer TOKEN-FILE [ADDRESS]   ADDRESS default 127.0.0.1:0; prints "listening on HOST:PORT".
package main

import (
	"crypto/sha1"
	"crypto/subtle"
	"encoding/hex"
	"fmt"
	"net"
	"net/http"
	"os"
	"sort"
	"strings"
)

// The notice the module answers to a request that is not correctly signed.
const notice = "\u5982\u679c\u770b\u5230\u8fd9\u4e2a\u63d0\u793a\u8bf4\u660e\u6b64\u94fe\u63a5\u5730\u5740" +
	"\u53ef\u4f5c\u4e3a\u5fae\u4fe1\u63a5\u53e3\u5730\u5740\u4f7f\u7528\u3002"

func verifier(token string) http.HandlerFunc {
	return func(w http.ResponseWriter, r *http.Request) {
		query := r.URL.Query()
		parts := []string{token, query.Get("timestamp"), query.Get("nonce")}
		sort.Strings(parts)
		digest := sha1.Sum([]byte(strings.Join(parts, "")))
		expected := hex.EncodeToString(digest[:])
		signature := query.Get("signature")
		if subtle.ConstantTimeCompare([]byte(expected), []byte(signature)) == 1 {
			// echostr is not covered by the signature: plain text, never a page.
			w.Header().Set("Content-Type", "text/plain; charset=UTF-8")
			w.Header().Set("X-Content-Type-Options", "nosniff")
			fmt.Fprint(w, query.Get("echostr"))
			return
		}
		w.Header().Set("Content-Type", "text/html; charset=UTF-8")
		fmt.Fprint(w, notice)
	}
}

func main() {
	if len(os.Args) < 2 || len(os.Args) > 3 {
		fmt.Fprintln(os.Stderr, "usage: gopeer TOKEN-FILE [ADDRESS]")
		os.Exit(2)
	}
	raw, err := os.ReadFile(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, "gopeer:", err)
		os.Exit(1)
	}
	token := strings.TrimSpace(string(raw))
	if token == "" {
		fmt.Fprintln(os.Stderr, "gopeer: the token file is empty")
		os.Exit(1)
	}
	address := "127.0.0.1:0"
	if len(os.Args) == 3 {
		address = os.Args[2]
	}
	listener, err := net.Listen("tcp", address)
	if err != nil {
		fmt.Fprintln(os.Stderr, "gopeer:", err)
		os.Exit(1)
	}
	mux := http.NewServeMux()
	mux.HandleFunc("/wxapi.php", verifier(token))
	fmt.Printf("listening on %s\n", listener.Addr())
	if err := http.Serve(listener, mux); err != nil {
		fmt.Fprintln(os.Stderr, "gopeer:", err)
		os.Exit(1)
	}
}
