"""The messages the POP3 tests put into Dovecot's mailbox, written by
Python so that the client's bytes are compared with an independent source."""


def messages():
    big_line = b"x" * 990 + b"\r\n"
    return [
        (b"From: Alice Example <alice@example.org>\r\n"
         b"To: bob@example.org\r\n"
         b"Subject: Hello there\r\n"
         b"Date: Mon, 2 Dec 2024 10:00:00 +0100\r\n"
         b"Message-ID: <m1@example.org>\r\n"
         b"\r\n"
         b"First body line.\r\n"),
        (b"From: dots@example.org\r\n"
         b"Subject: Dots\r\n"
         b"Message-ID: <m2@example.org>\r\n"
         b"\r\n"
         b".leading dot\r\n"
         b"..two dots\r\n"
         b".\r\n"
         b"after a lone dot\r\n"
         b"\r\n.\r\n"
         b"end\r\n"),
        (b"From: bin@example.org\r\n"
         b"Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"
         b"\r\n"
         b"nul\x00inside\xff\xfe 8-bit\r\n"
         b"\x00\x00\r\n"),
        (b"From: big@example.org\r\n"
         b"Subject: Big\r\n"
         b"\r\n" + big_line * 300),
    ]
