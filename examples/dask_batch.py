#!/usr/bin/python3
"""Masks the corners of every BMP picture under a folder, on a Dask cluster.

    dask_batch.py IN_FOLDER OUT_FOLDER                     # 2 local worker processes
    dask_batch.py IN_FOLDER OUT_FOLDER --workers 8
    dask_batch.py IN_FOLDER OUT_FOLDER --scheduler tcp://scheduler-host:8786

The pictures go to the workers in chunks (dask.bag partitions, four a worker thread by
default); each task runs
vantrel_bmp.mask_corners_many on its chunk, so that a worker masks many files at once
with one commit batch for their flushes. Every file's outcome comes back: a file that
fails is listed with its reason, and does not stop the others. OUT_FOLDER gets the same
tree of subfolders as IN_FOLDER. The exit status is 0 when every file was done, 1 when
some failed.

With --scheduler the same script runs on a real cluster (dask-scheduler and
dask-worker processes started there); every worker must then see IN_FOLDER and
OUT_FOLDER at the same paths (a shared file system) and have vantrel_bmp installed.
"""

import argparse
import os
import sys
import time

import dask.bag
import distributed


def bmp_pairs(source_folder, target_folder):
    """(source, target) for every .bmp file under source_folder, in a stable order."""
    pairs = []
    for folder, subfolders, files in os.walk(source_folder):
        subfolders.sort()
        for name in sorted(files):
            if name.lower().endswith(".bmp"):
                source = os.path.join(folder, name)
                target = os.path.join(target_folder, os.path.relpath(source, source_folder))
                pairs.append((source, target))
    return pairs


def mask_chunk(pairs, sync=True):
    """Runs on a worker: the corner job on one chunk; one record per file.

    Records are plain tuples (source, None) or (source, "ErrorType: words"), so that
    they travel back to the client whatever the exception was.
    """
    import vantrel_bmp

    pairs = list(pairs)
    for folder in {os.path.dirname(target) for _, target in pairs}:
        os.makedirs(folder, exist_ok=True)
    records = []
    for (source, _), outcome in zip(pairs, vantrel_bmp.mask_corners_many(pairs, sync=sync)):
        if isinstance(outcome, BaseException):
            records.append((source, "%s: %s" % (type(outcome).__name__, outcome)))
        else:
            records.append((source, None))
    return records


# Each task puts its outputs in place with one commit batch: larger chunks share more
# flushes, smaller ones spread better over the workers.
MAX_CHUNK = 500


def run(pairs, client, chunk, sync):
    """Every pair through mask_chunk on the client's cluster; returns the records."""
    if not pairs:
        return []
    if chunk is None:
        threads = max(1, sum(client.nthreads().values()))
        chunk = min(MAX_CHUNK, max(1, -(-len(pairs) // (4 * threads))))
    partitions = max(1, (len(pairs) + chunk - 1) // chunk)
    bag = dask.bag.from_sequence(pairs, npartitions=partitions)
    return bag.map_partitions(mask_chunk, sync=sync).compute(scheduler=client)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("source", help="folder whose .bmp files are masked (subfolders too)")
    parser.add_argument("target", help="folder for the outputs, same tree as the source's")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running cluster's scheduler (tcp://host:8786) instead of a "
                             "local cluster")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster (default 2)")
    parser.add_argument("--chunk", type=int,
                        help="files a task (default: four tasks a worker thread, at most %d "
                             "files a task)" % MAX_CHUNK)
    parser.add_argument("--no-sync", action="store_true",
                        help="do not wait for the disk (scratch outputs)")
    args = parser.parse_args(argv)
    if (args.chunk is not None and args.chunk < 1) or args.workers < 1:
        parser.error("--chunk and --workers must be at least 1")

    pairs = bmp_pairs(args.source, args.target)
    started = time.perf_counter()
    if args.scheduler:
        client = distributed.Client(args.scheduler)
        cluster = None
    else:
        # One thread a worker: mask_corners_many runs its own threads inside each task.
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        client = distributed.Client(cluster)
    try:
        ready = time.perf_counter()
        records = run(pairs, client, args.chunk, not args.no_sync)
        done = time.perf_counter()
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failures = [(source, reason) for source, reason in records if reason is not None]
    for source, reason in failures:
        print("%s: %s" % (source, reason), file=sys.stderr)
    print("%d of %d pictures done in %.2f s on the cluster (%.2f s with its start)"
          % (len(records) - len(failures), len(pairs), done - ready, done - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
