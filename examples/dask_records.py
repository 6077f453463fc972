"""Counts and aggregates the records of many XML files with Dask.

Each file is one unit of work: a task reads it with olvex.records (the GIL
released while it parses, in chunks, never holding the file whole) and
hands its rows to a Dask bag, which becomes a dataframe for the
aggregation. Olvex schedules nothing itself.

    python3 examples/dask_records.py 'data/*.xml' record            # a LocalCluster here
    python3 examples/dask_records.py 'data/*.xml' record tcp://scheduler:8786

With a scheduler address the same code runs on that cluster's workers,
each of which must see the files at the same paths (a shared file system)
and have olvex installed. The output is one line per value of the field
named by --by: the number of records and the sum of --sum.
"""

import argparse
import glob

import dask.bag
from dask.distributed import Client, LocalCluster

import olvex


def read_file(path, tag, by, total):
    """The rows of one file: (group, number) for each record."""
    rows = []
    for record in olvex.records(path, tag, as_dict=True):
        group = record.get(by) if isinstance(record, dict) else None
        value = record.get(total) if isinstance(record, dict) else None
        rows.append({"group": str(group), "value": float(value) if value is not None else 0.0})
    return rows


def aggregate(paths, tag, by, total, client):
    """Counts and sums per group over every file; a pandas DataFrame."""
    bag = dask.bag.from_sequence(paths, npartitions=len(paths)).map(read_file, tag, by, total).flatten()
    frame = bag.to_dataframe(meta={"group": str, "value": float})
    return client.compute(frame.groupby("group")["value"].agg(["count", "sum"])).result().sort_index()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pattern", help="the files, as a glob pattern")
    parser.add_argument("tag", help="the records' element name")
    parser.add_argument("scheduler", nargs="?", help="a Dask scheduler's address; a LocalCluster without")
    parser.add_argument("--by", default="@kind", help="the field to group by (default: @kind)")
    parser.add_argument("--sum", default="value", help="the field to sum (default: value)")
    parser.add_argument("--workers", type=int, default=2, help="the LocalCluster's processes (default: 2)")
    arguments = parser.parse_args()
    paths = sorted(glob.glob(arguments.pattern))
    if not paths:
        parser.error("no file matches " + arguments.pattern)
    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    with client:
        result = aggregate(paths, arguments.tag, arguments.by, arguments.sum, client)
    for group, row in result.iterrows():
        print("%s\t%d\t%g" % (group, row["count"], row["sum"]))


if __name__ == "__main__":
    main()
