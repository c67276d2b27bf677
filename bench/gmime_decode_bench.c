/* The same work with GMime, for comparison only: headers, the text and
 * HTML parts as UTF-8, and the decoded size of each attachment. */
#include <dirent.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The sum of the lengths found in one message, with flags that let just the first plain and the
   first HTML part count. */
typedef struct {
    size_t check;
    int have_text, have_html;
} Work;

/* Called by g_mime_message_foreach for the parts of a message; data is the caller's Work, which
   gathers the result across calls. */
static void visit(GMimeObject* parent, GMimeObject* part, gpointer data) {
    Work* w = data;
    (void)parent;
    /* Multipart containers hold no content of their own, and an attached message is not opened
       here. */
    if (GMIME_IS_MESSAGE_PART(part) || !GMIME_IS_PART(part)) {
        return;
    }
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    if (GMIME_IS_TEXT_PART(part) && !g_mime_part_is_attachment(GMIME_PART(part))) {
        /* Whatever is not text/html falls into the plain slot, so a text/calendar part that comes
           first takes the place of a later text/plain one. */
        int html = g_mime_content_type_is_type(ct, "text", "html");
        if ((html && !w->have_html) || (!html && !w->have_text)) {
            /* The returned string is a converted copy that belongs to the caller, hence the
               g_free; the file name further down belongs to the part and is not freed. */
            char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
            w->check += text ? strlen(text) : 0;
            g_free(text);
            if (html)
                w->have_html = 1;
            else
                w->have_text = 1;
        }
        /* Leaves even when the slot was taken, so a second inline text part is not counted as an
           attachment. */
        return;
    }
    const char* name = g_mime_part_get_filename(GMIME_PART(part));
    w->check += name ? strlen(name) : 0;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content) {
        /* The null stream throws the bytes away but counts them. Writing the content through the
           wrapper undoes its transfer encoding, so the four base64 characters TWFu add 3. */
        GMimeStream* null = g_mime_stream_null_new();
        g_mime_data_wrapper_write_to_stream(content, null);
        w->check += (size_t)g_mime_stream_length(null);
        g_object_unref(null);
    }
}

/* Elapsed time, not CPU time, from a clock that does not jump when the system time is set. */
static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gmime_decode_bench FOLDER [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? atoi(argv[2]) : 3;
    g_mime_init();
    DIR* dir = opendir(argv[1]);
    char** data = NULL;
    size_t* sizes = NULL;
    size_t n = 0;
    struct dirent* e;
    /* The messages are loaded into memory before the clock starts, so disk reads stay out of the
       result. Names starting with a dot, among them the folder's own two entries, are skipped. */
    while (dir && (e = readdir(dir))) {
        if (e->d_name[0] == '.')
            continue;
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", argv[1], e->d_name);
        FILE* f = fopen(path, "rb");
        if (!f)
            continue;
        fseek(f, 0, SEEK_END);
        long len = ftell(f);
        fseek(f, 0, SEEK_SET);
        data = realloc(data, (n + 1) * sizeof *data);
        sizes = realloc(sizes, (n + 1) * sizeof *sizes);
        data[n] = malloc(len);
        /* Keeps the number of bytes really read, which is the length the parser is given later. */
        sizes[n] = fread(data[n], 1, len, f);
        fclose(f);
        n++;
    }
    if (dir)
        closedir(dir);
    /* Larger than any real round, so the first one replaces it; the fastest round is reported
       because it is the least disturbed by other work. */
    double best = 1e100;
    size_t check = 0;
    for (int r = 0; r < rounds; ++r) {
        double start = now_ms();
        for (size_t i = 0; i < n; ++i) {
            /* The memory stream takes its own copy of the bytes, so that copy is part of the timed
               work and data[i] can be parsed again next round. */
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(data[i], sizes[i]);
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* msg = g_mime_parser_construct_message(parser, NULL);
            if (msg) {
                Work w = {0, 0, 0};
                const char* s = g_mime_message_get_subject(msg);
                w.check += s ? strlen(s) : 0;
                InternetAddressList* lists[] = {g_mime_message_get_from(msg),
                                                g_mime_message_get_to(msg),
                                                g_mime_message_get_cc(msg)};
                for (int k = 0; k < 3; ++k) {
                    char* t = internet_address_list_to_string(lists[k], NULL, FALSE);
                    w.check += t ? strlen(t) : 0;
                    g_free(t);
                }
                const char* id = g_mime_message_get_message_id(msg);
                w.check += id ? strlen(id) : 0;
                GDateTime* date = g_mime_message_get_date(msg);
                w.check += date ? 1 : 0;
                g_mime_message_foreach(msg, visit, &w);
                check += w.check;
                /* Releases the message along with the subject, address lists and date borrowed
                   from it above, so this must come after their last use. */
                g_object_unref(msg);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
        double ms = now_ms() - start;
        best = ms < best ? ms : best;
    }
    /* check grows over all the rounds, and the division brings it back to one: 3 rounds of 500 add
       up to 1500 and print 500. */
    printf("%zu %.3f %zu\n", n, best, check / (size_t)rounds);
    return 0;
}
