#!/usr/bin/env python3
"""Checks on krel-render's batch logs for check-batch-engines.sh.

  logs.py outputs REF_JSON REF_DIR OUT_DIR LOG...
      every log line is a finished output, each output of the single batch has exactly one line
      across the logs, and nothing else does
  logs.py summary REF_JSON MERGED_JSON
      the summary krel-render merged from the logs equals the single batch's summary
"""
import json
import os
import sys


def fail(message):
    print(f"check-batch-engines: error: {message}", file=sys.stderr)
    sys.exit(1)


def read_lines(log):
    with open(log, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def outputs(ref_json, ref_dir, out_dir, logs):
    with open(ref_json, encoding="utf-8") as f:
        expected = sorted(os.path.relpath(entry["output"], ref_dir) for entry in json.load(f)["files"])
    logged = []
    for log in logs:
        for line in read_lines(log):
            if line.get("status") != "done":
                fail(f"{log}: {line.get('output')} is {line.get('status')}: {line.get('error')}")
            logged.append(os.path.relpath(line["output"], out_dir))
    if sorted(logged) != expected:
        missing = sorted(set(expected) - set(logged))
        extra = sorted(set(logged) - set(expected))
        repeated = sorted({name for name in logged if logged.count(name) > 1})
        fail(f"the logs do not hold one line per output: missing {missing}, unexpected {extra}, "
             f"more than once {repeated}")
    print(f"logs: {len(logged)} outputs, one line each, all done")


def summary(ref_json, merged_json):
    with open(ref_json, encoding="utf-8") as f:
        expected = json.load(f)["summary"]
    with open(merged_json, encoding="utf-8") as f:
        merged = json.load(f).get("summary")
    if merged != expected:
        fail(f"summary from the logs {json.dumps(merged)} differs from the single batch's "
             f"{json.dumps(expected)}")
    print(f"summary from the logs equals the single batch's: {json.dumps(merged)}")


if __name__ == "__main__":
    if len(sys.argv) >= 6 and sys.argv[1] == "outputs":
        outputs(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    elif len(sys.argv) == 4 and sys.argv[1] == "summary":
        summary(sys.argv[2], sys.argv[3])
    else:
        fail(__doc__)
