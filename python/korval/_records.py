"""The C records of the version-9 and version-8.9 engines, as ctypes
structures.

The layouts are those of vq9.h and vq89.h (x86_64, natural alignment); the
sizes and offsets are checked when the module is imported, so that a drift
fails at once instead of corrupting memory. Both engines take the same
grp_input and stay_info; their grp_result differs only in the length of its
return code text, and their GHS records differ.
"""
import ctypes

MAX_RUMS = 25
TABLE_DIR_SIZE = 512
RUM_RECORD_WIDTH = 95
RUM_RECORD_WIDTH_89 = 91


class GrpInput(ctypes.Structure):
    _fields_ = [
        ("rum", ctypes.c_char_p * MAX_RUMS),
        ("table_dir", ctypes.c_char * TABLE_DIR_SIZE),
        ("rum_count", ctypes.c_int32),
        ("variant", ctypes.c_int32),
    ]


def _grp_result_fields(return_code_size):
    """The fields of grp_result, whose return code text is 4 bytes in vq9.h
    and 5 in vq89.h; everything else is the same in both."""
    return [
        ("rum_count", ctypes.c_int32),
        ("main_rum", ctypes.c_int32),
        ("classif_version", ctypes.c_char * 3),
        ("cmd", ctypes.c_char * 3),
        ("ghm", ctypes.c_char * 5),
        ("return_code", ctypes.c_char * return_code_size),
        ("rum_errors", ctypes.c_int32 * 100),
        ("tree_codes", ctypes.c_int32 * 5),
        ("general_codes", ctypes.c_int32 * 20),
    ]


class GrpResult(ctypes.Structure):
    _fields_ = _grp_result_fields(4)


class GrpResult89(ctypes.Structure):
    _fields_ = _grp_result_fields(5)


class GhsUnit(ctypes.Structure):
    _fields_ = [
        ("igs_qualified", ctypes.c_int32),
        ("unit_type", ctypes.c_char * 4),
        ("unit_days", ctypes.c_int32),
    ]


# The twelve integers of the GHS record after its text, in their order.
GHS_COUNTERS = (
    "high_days", "short_stay", "act_count_1", "act_count_2", "act_count_3",
    "act_group_type", "has_z7580", "entry_exit_zero", "unit_days_04",
    "unit_days_05", "unit_days_06", "dialysis_acts",
)


class GhsResult(ctypes.Structure):
    _fields_ = ([("ghs", ctypes.c_char * 5)]
                + [(name, ctypes.c_int32) for name in GHS_COUNTERS]
                + [("units", GhsUnit * MAX_RUMS)])


# The ten integers of the version-8.9 GHS record after its text.
GHS_COUNTERS_89 = (
    "high_days", "short_stay", "rea_days", "dialysis_acts", "act_count_1", "act_count_2",
    "act_count_3", "act_group_type", "has_z7580", "entry_exit_zero",
)


class GhsResult89(ctypes.Structure):
    _fields_ = [("ghs", ctypes.c_char * 5)] + [(name, ctypes.c_int32) for name in GHS_COUNTERS_89]


class StayInfo(ctypes.Structure):
    _fields_ = [
        ("age_years", ctypes.c_int32),
        ("age_days", ctypes.c_int32),
        ("stay_length", ctypes.c_int32),
        ("diag_count", ctypes.c_int32),
        ("diag_list", ctypes.c_void_p),
        ("act_count", ctypes.c_int32),
        ("act_list", ctypes.c_void_p),
    ]


def _check_layout():
    expected = {
        GrpInput: (720, {"rum": 0, "table_dir": 200, "rum_count": 712, "variant": 716}),
        GrpResult: (524, {"rum_count": 0, "main_rum": 4, "classif_version": 8, "cmd": 11,
                          "ghm": 14, "return_code": 19, "rum_errors": 24, "tree_codes": 424,
                          "general_codes": 444}),
        GhsUnit: (12, {"igs_qualified": 0, "unit_type": 4, "unit_days": 8}),
        GhsResult: (356, dict([("ghs", 0)]
                              + [(n, 8 + 4 * i) for i, n in enumerate(GHS_COUNTERS)]
                              + [("units", 56)])),
        GrpResult89: (524, {"rum_count": 0, "main_rum": 4, "classif_version": 8, "cmd": 11,
                            "ghm": 14, "return_code": 19, "rum_errors": 24, "tree_codes": 424,
                            "general_codes": 444}),
        GhsResult89: (48, dict([("ghs", 0)] + [(n, 8 + 4 * i) for i, n in enumerate(GHS_COUNTERS_89)])),
        StayInfo: (40, {"age_years": 0, "age_days": 4, "stay_length": 8, "diag_count": 12,
                        "diag_list": 16, "act_count": 24, "act_list": 32}),
    }
    for record, (size, offsets) in expected.items():
        if ctypes.sizeof(record) != size:
            raise ImportError(f"{record.__name__} is {ctypes.sizeof(record)} bytes, not {size}")
        for name, offset in offsets.items():
            if getattr(record, name).offset != offset:
                raise ImportError(f"{record.__name__}.{name} is not at offset {offset}")


_check_layout()
