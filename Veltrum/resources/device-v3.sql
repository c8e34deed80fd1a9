-- Device database, version 3: the cloud identity kind of each space and the guest cloud state of each
-- service origin. Both are written positionally: keep the column order.
CREATE TABLE identity_kinds (
    space_key TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL
);

CREATE TABLE guest_cloud_state (
    backend_origin TEXT NOT NULL PRIMARY KEY,
    payload_json TEXT NOT NULL
);
