"""Starts Debian's radicale for the benchmarks, set up for speed.

Usage: /usr/bin/python3 radicale_fast.py CONFIG

Two things make a stock radicale slow for many thousands of PUTs, and
neither is what the benchmarks measure:
  - it fsyncs every file it writes (an option the config file may not set:
    it is set here, and the storage folder is on tmpfs anyway);
  - before each new item it looks for the item's UID in every item of the
    collection, reading each one, and after it looks through the whole
    collection's cache for entries of items removed since, so that filling
    a collection costs the square of its size. Here the storage keeps the
    UIDs of each collection it has seen in memory instead, filled by one
    pass over the collection and kept up to date by its own uploads and
    deletions (this server is the only writer of its folder), and an upload
    leaves the cleaning of the cache to the next deletion (an upload
    removes nothing).
Everything else is radicale's own code.
"""

import signal
import socket
import sys

from radicale import config, log, server
from radicale.storage import multifilesystem


class Collection(multifilesystem.Collection):
    def has_uid(self, uid):
        return uid in self._storage.uid_set(self)

    _uploading = False

    def upload(self, href, item):
        self._uploading = True
        try:
            uploaded = super().upload(href, item)
        finally:
            self._uploading = False
        self._storage.note(self, href, uploaded.uid)
        return uploaded

    def _clean_item_cache(self):
        if not self._uploading:
            super()._clean_item_cache()

    def _clean_history(self):
        if not self._uploading:
            super()._clean_history()

    def delete(self, href=None):
        super().delete(href)
        self._storage.forget(self, href)


class Storage(multifilesystem.Storage):
    _collection_class = Collection

    def __init__(self, configuration):
        super().__init__(configuration)
        self.by_href = {}  # collection path -> {href: uid}
        self.counts = {}  # collection path -> {uid: number of items}

    def _load(self, collection):
        path = collection.path
        if path not in self.by_href:
            hrefs, counts = {}, {}
            for item in collection.get_all():
                hrefs[item.href] = item.uid
                counts[item.uid] = counts.get(item.uid, 0) + 1
            self.by_href[path], self.counts[path] = hrefs, counts
        return self.by_href[path], self.counts[path]

    def uid_set(self, collection):
        return self._load(collection)[1]

    def note(self, collection, href, uid):
        hrefs, counts = self._load(collection)
        self._drop(hrefs, counts, href)
        hrefs[href] = uid
        counts[uid] = counts.get(uid, 0) + 1

    def forget(self, collection, href):
        if href is None:
            self.by_href.pop(collection.path, None)
            self.counts.pop(collection.path, None)
        elif collection.path in self.by_href:
            self._drop(self.by_href[collection.path], self.counts[collection.path], href)

    @staticmethod
    def _drop(hrefs, counts, href):
        old = hrefs.pop(href, None)
        if old is not None:
            counts[old] -= 1
            if not counts[old]:
                del counts[old]

    # A collection replaced or moved as a whole is read again when asked.
    def create_collection(self, href, items=None, props=None):
        self.by_href.clear()
        self.counts.clear()
        return super().create_collection(href, items, props)

    def move(self, item, to_collection, to_href):
        self.by_href.clear()
        self.counts.clear()
        return super().move(item, to_collection, to_href)


def main():
    conf = config.load(config.parse_compound_paths(sys.argv[1]))
    conf.update({"storage": {"_filesystem_fsync": "False", "type": Storage}}, "benchmark", privileged=True)
    log.set_level(conf.get("logging", "level"))
    stop, stopped = socket.socketpair()

    def on_signal(number, frame):
        stop.close()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    server.serve(conf, stopped)


if __name__ == "__main__":
    main()
